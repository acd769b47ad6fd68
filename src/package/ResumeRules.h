#pragma once

#include "vocabulary/PackageResults.h"

// What a resume does with a package whose log entry was complete before the reboot, by the
// result code stored in it: one table per package kind (PackageKinds.h says which).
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
    {kPackageResultRebootRequired, ResumeStep::eDoneAfterReboot},
    {kPackageResultPowerCycleRequired, ResumeStep::eDoneAfterReboot},
    {kPackageResultRunAgainAfterReboot, ResumeStep::eRunAgain},
    {kPackageResultFailed, ResumeStep::eReportFailure},
    {kPackageResultKilled, ResumeStep::eReportFailure},
};

// Windows installer packages and patches.
inline constexpr ResumeRule kInstallerResumeRules[] = {
    {kPackageResultRebootRequired, ResumeStep::eDoneAfterReboot},
    {kPackageResultRunAgainAfterReboot, ResumeStep::eRunAgain},
    {kPackageResultFailed, ResumeStep::eReportFailure},
};

// Tarballs: a package that asked for a reboot or power cycle is done once it happened.
inline constexpr ResumeRule kTarballResumeRules[] = {
    {kPackageResultRebootRequired, ResumeStep::eDoneAfterReboot},
    {kPackageResultPowerCycleRequired, ResumeStep::eDoneAfterReboot},
    {kPackageResultRunAgainAfterReboot, ResumeStep::eRunAgain},
    {kPackageResultFailed, ResumeStep::eReportFailure},
    {kPackageResultNotVerified, ResumeStep::eReportStatus},
    {kPackageResultNotApplied1, ResumeStep::eReportStatus},
    {kPackageResultNotApplied2, ResumeStep::eReportStatus},
    {kPackageResultNotApplied3, ResumeStep::eReportStatus},
};

// RPMs: a package that asked for a reboot or power cycle runs again in its entry.
inline constexpr ResumeRule kRpmResumeRules[] = {
    {kPackageResultRebootRequired, ResumeStep::eRunAgainInItsEntry},
    {kPackageResultPowerCycleRequired, ResumeStep::eRunAgainInItsEntry},
    {kPackageResultRunAgainAfterReboot, ResumeStep::eRunAgain},
    {kPackageResultFailed, ResumeStep::eReportFailure},
    {kPackageResultNotVerified, ResumeStep::eReportStatus},
    {kPackageResultNotApplied1, ResumeStep::eReportStatus},
    {kPackageResultNotApplied2, ResumeStep::eReportStatus},
    {kPackageResultNotApplied3, ResumeStep::eReportStatus},
};
