#pragma once

#include <chrono>

#include "functions/BundleApplicatorBase.h"

class BAXMLDoc;

// The applicator of the operations that change the system (update, and the resume service):
// releases the exclusive-update lock when it goes away, places the log that self-contained
// update packages write, and restarts the machine.
class UpdateFunctionBase : public BundleApplicatorBase {
public:
    UpdateFunctionBase();
    // Releases the exclusive-update lock (deleting the lock file) when this object holds it.
    ~UpdateFunctionBase() override;

    // The document's package log file becomes /var/log/XUP.log.
    void setXupLog(BAXMLDoc& oDoc);
    // Asks the system to restart (runs /sbin/reboot and waits for it), unless KIVO_SKIP_REBOOT is
    // set, with any value. Returns to the caller either way; failures are not reported.
    void reboot();
    // Records the identifier of the current boot beside the document's reboot count, so that a
    // later resume can tell whether the machine restarted since. Records nothing when the
    // identifier cannot be read. Nothing is saved.
    void recordBootId(BAXMLDoc& oDoc);
    // The end of an update that waits for no reboot: cleanup() of the document (whose exception
    // passes through), then a copy of the final log in the update history, when a restart is still
    // due the system's restart flag (RebootRequiredFlag), and when kivo.conf names a metrics
    // directory the metrics of the update there (MetricsTextFile). Those three never throw. When
    // the finished log cannot be stored under its update id, a status that tells of no failure
    // becomes 3079 and the log stays under its running name as one that ended, never as one
    // waiting for its reboot: the next update removes it. Returns the final log as dumpRoot(false)
    // gives it and the history kept it ("" when it could not be made), so that an answer of the
    // unchanged document need not serialise it again.
    VornSupport::VornString finishUpdate(BAXMLDoc& oDoc);
    // Saves a log whose update is still going on (finishing, or about to decide on a reboot) so
    // that the file reads as unstable: on disk a stable running log is always one waiting for its
    // reboot, never an update stopped half-way through its end. The document itself is unchanged.
    // Returns what save() returns.
    static int saveUnfinished(BAXMLDoc& oDoc);

private:
    // The metrics of the finished update oDoc in the directory kivo.conf names, if it names one;
    // bRestartDue is what the restart flag was raised for.
    void writeMetrics(const BAXMLDoc& oDoc, bool bRestartDue) const;

    // When this call began: the metrics' duration.
    std::chrono::steady_clock::time_point m_oStarted = std::chrono::steady_clock::now();
};
