#pragma once

#include <cstddef>

// What a resume does with a package whose log entry was complete before the reboot, by the
// result code stored in it: one table per package kind.
enum class ResumeStep {
    eDone,                // nothing more to do: report success
    eDoneAfterReboot,     // the reboot it asked for happened: its result becomes 0 (saved)
    eRunAgain,            // run it again
    eRunAgainInItsEntry,  // run it again after the reboot it asked for, in the same entry
    eReportFailure,       // report 3072 again
    eReportStatus,        // report the status of its result again (not applied, not verified)
};

struct ResumeRule {
    int nCode;
    ResumeStep eStep;
};

// Self-contained update packages. -1: killed, or the program could not be started.
inline constexpr ResumeRule kXupResumeRules[] = {
    {2, ResumeStep::eDoneAfterReboot}, {15, ResumeStep::eDoneAfterReboot}, {4, ResumeStep::eRunAgain},
    {1, ResumeStep::eReportFailure},   {-1, ResumeStep::eReportFailure},
};

// Windows installer packages and patches.
inline constexpr ResumeRule kInstallerResumeRules[] = {
    {2, ResumeStep::eDoneAfterReboot},
    {4, ResumeStep::eRunAgain},
    {1, ResumeStep::eReportFailure},
};

// Tarballs and RPMs: a package that asked for a reboot or power cycle runs again in its entry
// (a tarball then counts as done, see BundlePackageGZ::isCompletedOnReboot).
inline constexpr ResumeRule kRebootingPackageResumeRules[] = {
    {2, ResumeStep::eRunAgainInItsEntry}, {15, ResumeStep::eRunAgainInItsEntry},
    {4, ResumeStep::eRunAgain},           {1, ResumeStep::eReportFailure},
    {7, ResumeStep::eReportStatus},       {21, ResumeStep::eReportStatus},
    {22, ResumeStep::eReportStatus},      {23, ResumeStep::eReportStatus},
};

// The step for nCode; eDone for a code the table does not list.
template <size_t N>
constexpr ResumeStep resumeStepFor(const ResumeRule (&aRules)[N], int nCode) {
    for (const ResumeRule& oRule : aRules) {
        if (oRule.nCode == nCode) return oRule.eStep;
    }
    return ResumeStep::eDone;
}
