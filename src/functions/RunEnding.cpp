#include "functions/RunEnding.h"

#include "vocabulary/StatusCodes.h"

namespace {

RunEnding ending(RunEnding::Next eNext, int nStatus) {
    RunEnding oEnding;
    oEnding.eNext = eNext;
    oEnding.nStatusAtOnce = nStatus;
    oEnding.nStatus = nStatus;
    return oEnding;
}

// 3084 with reboots allowed: the failures decide the status, and the reboot still happens.
int statusOfRebootWithFailures(const RunSettings& oSettings) {
    return oSettings.fnContinueOnFailure() ? SMSTATUS_CONTINUED_AFTER_FAILURE : SMSTATUS_PACKAGE_FAILED;
}

// A run that needs a reboot: restart when the limit is not reached and reboots are allowed,
// otherwise end complete.
RunEnding rebootOrFinish(int nStatus, bool bLimitReached, const RunSettings& oSettings,
                         bool bSaveBeforeFinish) {
    if (!bLimitReached && oSettings.fnAutoReboot()) return ending(RunEnding::Next::eReboot, nStatus);
    RunEnding oEnding = ending(RunEnding::Next::eFinish, nStatus);
    oEnding.bCompleteBeforeFinish = true;
    oEnding.bSaveBeforeFinish = bSaveBeforeFinish;
    return oEnding;
}

RunEnding afterUpdate(int nRunStatus, const RunSettings& oSettings) {
    switch (nRunStatus) {
        case SMSTATUS_SUCCESS:
        case SMSTATUS_PACKAGE_FAILED:
        case SMSTATUS_CONTINUED_AFTER_FAILURE:
        case SMSTATUS_MSI_ENGINE_MISSING:
        case SMSTATUS_PACKAGES_SKIPPED:
        case SMSTATUS_POWER_CYCLE_REQUIRED:
            return ending(RunEnding::Next::eFinish, nRunStatus);
        case SMSTATUS_REBOOT_WITH_FAILURES: {
            const int nStatus = oSettings.fnAutoReboot() ? statusOfRebootWithFailures(oSettings) : nRunStatus;
            return rebootOrFinish(nStatus, oSettings.fnRebootCount() >= kMaxRebootsPerUpdate, oSettings,
                                  true);
        }
        case SMSTATUS_REBOOT_REQUIRED:
            return rebootOrFinish(nRunStatus, oSettings.fnRebootCount() >= kMaxRebootsPerUpdate, oSettings,
                                  true);
        case SMSTATUS_RESUME_REQUIRED:
            return rebootOrFinish(nRunStatus, oSettings.fnRebootCount() >= kMaxRebootsPerUpdate, oSettings,
                                  false);
        default:
            return ending(RunEnding::Next::eNothing, nRunStatus);
    }
}

RunEnding afterResume(int nRunStatus, const RunSettings& oSettings) {
    switch (nRunStatus) {
        case SMSTATUS_SUCCESS:
        case SMSTATUS_PACKAGE_FAILED:
            return ending(RunEnding::Next::eFinish, nRunStatus);
        case SMSTATUS_REBOOT_WITH_FAILURES:
        case SMSTATUS_REBOOT_REQUIRED:
        case SMSTATUS_RESUME_REQUIRED: {
            // As in update, 3084 reboots when reboots are allowed; otherwise it ends nothing.
            int nStatusAtOnce = nRunStatus;
            if (nRunStatus == SMSTATUS_REBOOT_WITH_FAILURES) {
                if (!oSettings.fnAutoReboot()) return ending(RunEnding::Next::eNothing, nRunStatus);
                nStatusAtOnce = statusOfRebootWithFailures(oSettings);
            }
            // A reboot past the limit turns the update into a failure.
            const bool bLimitReached = oSettings.fnRebootCount() >= kMaxRebootsPerUpdate;
            RunEnding oEnding = rebootOrFinish(bLimitReached ? SMSTATUS_PACKAGE_FAILED : nStatusAtOnce,
                                               bLimitReached, oSettings, true);
            oEnding.nStatusAtOnce = nStatusAtOnce;
            oEnding.bSaveAtOnce = true;
            return oEnding;
        }
        default:
            return ending(RunEnding::Next::eNothing, nRunStatus);
    }
}

}  // namespace

RunEnding decideRunEnding(bool bResume, int nRunStatus, const RunSettings& oSettings) {
    return bResume ? afterResume(nRunStatus, oSettings) : afterUpdate(nRunStatus, oSettings);
}
