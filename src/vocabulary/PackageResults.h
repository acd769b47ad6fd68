#pragma once

// Result codes of one package (the code of its Status element): the severity the update log
// records for each and a few words of what it means, as the launcher shows them. The library and
// the launcher both read them from here. Header only, no dependencies.

// The codes a package gives for itself before the bundle folds them into a status code.
constexpr int kPackageResultSuccess = 0;
constexpr int kPackageResultFailed = 1;
constexpr int kPackageResultRebootRequired = 2;
constexpr int kPackageResultSkipped = 3;
// Run the package again after a reboot.
constexpr int kPackageResultRunAgainAfterReboot = 4;
constexpr int kPackageResultSuccessAlt = 5;
// An RPM whose signature was verified and whose installation ran; how rpm ended is the entry's
// operating-system code.
constexpr int kPackageResultRpmRan = 6;
constexpr int kPackageResultNotVerified = 7;
constexpr int kPackageResultPowerCycleRequired = 15;
// Three codes a package script gives for an update it did not apply; none means more than that.
constexpr int kPackageResultNotApplied1 = 21;
constexpr int kPackageResultNotApplied2 = 22;
constexpr int kPackageResultNotApplied3 = 23;
// What a shell answers for a program it could not find.
constexpr int kPackageResultCommandNotFound = 127;
// The program was killed or ended without an exit status, or could not be started.
constexpr int kPackageResultKilled = -1;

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
    {kPackageResultSuccess, 2, "success"},
    {kPackageResultFailed, 5, "failed"},
    {kPackageResultRebootRequired, 3, "reboot required"},
    {kPackageResultSkipped, 2, "skipped"},
    {kPackageResultRunAgainAfterReboot, kSeverityByAutoReboot, "runs again after a reboot"},
    {kPackageResultSuccessAlt, 2, "success"},
    {kPackageResultRpmRan, 1, "rpm -i ran"},
    {kPackageResultNotVerified, 3, "signature not verified"},
    {kPackageResultPowerCycleRequired, 3, "power cycle required"},
    {kPackageResultNotApplied1, 3, "not applied"},
    {kPackageResultNotApplied2, 3, "not applied"},
    {kPackageResultNotApplied3, 3, "not applied"},
    {kPackageResultCommandNotFound, 3, ""},
    {kPackageResultKilled, 5, "killed or no exit status"},
};

// The entry of nCode, or null: such a code has severity 1 (unknown) and no meaning.
constexpr const PackageResultInfo* findPackageResult(int nCode) {
    for (const PackageResultInfo& oInfo : kPackageResultTable) {
        if (oInfo.nCode == nCode) return &oInfo;
    }
    return nullptr;
}
