#pragma once

#include <string>

class BAXMLDoc;

// What a finished update tells monitoring, as text in the exposition format that node_exporter's
// textfile collector reads. Every name starts with "kivo_last_update_"; every sample carries the
// label update_id ("" for an update without one).
struct UpdateMetrics {
    std::string sUpdateId;
    int nStatus = 0;
    long long nEndTime = 0;  // seconds since the epoch
    double dDuration = 0;    // seconds the call that finished the update ran
    // The update ended needing a restart or power cycle that it did not start, as the system's
    // restart flag says (RebootRequiredFlag::needed).
    bool bRebootPending = false;
    int nReboots = 0;
    int nPackages = 0;
    // Packages whose result is a failure: failed, killed, or a signature that was not verified.
    int nPackagesFailed = 0;

    // The values of the finished log oDoc; a log without a readable status counts as 3079, never
    // as a success. Throws only when libxml2 cannot allocate.
    static UpdateMetrics fromLog(const BAXMLDoc& oDoc, long long nEndTime, double dDuration);

    // HELP and TYPE lines and one gauge sample for each value; kivo_last_update_status also has the
    // label outcome (success, reboot-required, refused, not-applied or failed). Label values are
    // escaped as the format requires, with bytes that are not UTF-8 as U+FFFD. Samples carry no
    // timestamp, which the collector would refuse.
    std::string exposition() const;
};
