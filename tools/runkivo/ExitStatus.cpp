#include "ExitStatus.h"

#include "UpdateLogView.h"
#include "vocabulary/StatusCodes.h"

LauncherExit ExitStatus::forStatus(int nStatus) {
    const SMStatusInfo* pStatus = findSMStatus(nStatus);
    // A code without a meaning is never a success.
    if (pStatus == nullptr) return kExitFailed;
    switch (pStatus->eOutcome) {
        case SMStatusOutcome::eSuccess:
            return kExitSuccess;
        case SMStatusOutcome::eRebootRequired:
            return kExitRebootRequired;
        case SMStatusOutcome::eInProgress:
            return kExitInProgress;
        case SMStatusOutcome::eNotApplied:
            return kExitNotApplied;
        case SMStatusOutcome::eFailed:
            break;
    }
    return kExitFailed;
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
