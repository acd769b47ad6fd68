#include "ExitStatus.h"

#include "UpdateLogView.h"

LauncherExit ExitStatus::forStatus(int nStatus) {
    switch (nStatus) {
        case 0:
            return kExitSuccess;
        case 3073:  // all done, reboot required
        case 3074:  // not all done, reboot and resume required
        case 3078:
        case 3082:  // as 3073 and 3074, the machine reboots now
        case 3083:
        case 3093:  // power cycle required
            return kExitRebootRequired;
        case 3077:
            return kExitInProgress;
        case 3076:  // the bundle does not apply to this machine
        case 3080:  // no update in progress
        case 3087:  // packages skipped
        case 3088:  // packages not applied
            return kExitNotApplied;
        default:
            // Failures, "may have applied", and codes without a meaning: never a success.
            return kExitFailed;
    }
}

LauncherExit ExitStatus::forAnswer(const UpdateLogView& oLog) {
    return forAnswer(oLog.isUpdateLog(), oLog.status());
}

LauncherExit ExitStatus::forAnswer(bool bUpdateLog, std::optional<int> nStatus) {
    if (!bUpdateLog) return kExitSuccess;
    return nStatus ? forStatus(*nStatus) : kExitFailed;
}

const char* ExitStatus::meaning(LauncherExit eExit) {
    switch (eExit) {
        case kExitSuccess:
            return "success";
        case kExitNoAnswer:
            return "no answer";
        case kExitUsage:
            return "command line not understood";
        case kExitLauncher:
            return "launcher or library failure";
        case kExitFailed:
            return "failed";
        case kExitRebootRequired:
            return "reboot required";
        case kExitInProgress:
            return "refused, update in progress";
        case kExitNotApplied:
            return "not applied";
    }
    return "unknown";
}
