#pragma once

// Result codes of one package (the code of its Status element): the severity the update log
// records for each and a few words of what it means, as the launcher shows them. The library and
// the launcher both read them from here. Header only, no dependencies.

// Severity of a code whose severity depends on whether the update reboots by itself.
constexpr int kSeverityByAutoReboot = -1;

struct PackageResultInfo {
    int nCode;
    // A BAXMLDoc::c_Severity value, or kSeverityByAutoReboot: non-critical when the update reboots
    // by itself, critical otherwise.
    int nSeverity;
    const char* pszMeaning;
};

inline constexpr PackageResultInfo kPackageResultTable[] = {
    {0, 2, "success"},
    {1, 5, "failed"},
    {2, 3, "reboot required"},
    {3, 2, "skipped"},
    // Run again after a reboot.
    {4, kSeverityByAutoReboot, "runs again after a reboot"},
    {5, 2, "success"},
    // An RPM whose signature was verified and whose installation ran; how rpm ended is the entry's
    // operating-system code.
    {6, 1, "rpm -i ran"},
    {7, 3, "signature not verified"},
    {15, 3, "power cycle required"},
    {21, 3, "not applied"},
    {22, 3, "not applied"},
    {23, 3, "not applied"},
    {127, 3, ""},
    {-1, 5, "killed or no exit status"},
};

// The entry of nCode, or null: such a code has severity 1 (unknown) and no meaning.
constexpr const PackageResultInfo* findPackageResult(int nCode) {
    for (const PackageResultInfo& oInfo : kPackageResultTable) {
        if (oInfo.nCode == nCode) return &oInfo;
    }
    return nullptr;
}
