#include "functions/ProgressFunctionDispatch.h"

#include <sys/stat.h>

#include <exception>

#include "functions/BundleApplicatorBase.h"
#include "functions/ExceptionText.h"
#include "functions/ExclusiveUpdateLock.h"
#include "functions/UpdateLeftovers.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornObjectFactory.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

const VornObjectFactoryCreator<ProgressFunctionDispatch> oRegistration("progress");

const int kMaxAttempts = 3;

// Records an error status; an answer whose document could not be read becomes a fresh one first,
// so the host always gets a BundleLog.
void answerStatus(BAXMLDoc& oAnswer, int nStatus) {
    if (oAnswer.document() == nullptr) oAnswer.init(false);
    oAnswer.SMStatus(nStatus);
    oAnswer.setDocDateTime();
}

bool pathExists(const VornString& sPath) {
    struct stat oStat {};
    return ::stat(sPath.c_str(), &oStat) == 0;
}

// What killed calls left behind goes when no call is running; an interrupted update's log and what
// it needs are never among it.
void removeLeftoversWhenIdle(BundleApplicatorBase& oApplicator) {
    // While a call holds the lock nothing would be removed: the running log is not read for it.
    if (ExclusiveUpdateLock().heldByAnyone()) return;
    if (UpdateLeftovers::present() && oApplicator.startShortExclusiveCall()) {
        oApplicator.removeLeftovers();
        oApplicator.endExclusiveUpdate();
    }
}

// The log of the update asked for, else the running one's; false when there is neither.
bool findUpdateLog(BundleApplicatorBase& oApplicator, const VornString& sUpdateId,
                   const VornString& sRunningLog, VornString& sLogFile) {
    bool bFound = !sUpdateId.empty() && oApplicator.updateLogExists(sUpdateId, sLogFile);
    if (!bFound && oApplicator.defaultUpdateLogExists()) {
        sLogFile = sRunningLog;
        bFound = true;
    }
    return bFound;
}

enum class LogState { eCurrent, eInterrupted, eVanished };

// Packages were running and nobody holds the lock: the update was interrupted. An update that
// ended after oFound was read has let the lock go too, so the log is read again under the lock,
// where nothing changes it: the reread one replaces oFound, and a log that is gone by then is to be
// looked for again.
LogState stateOfLog(BundleApplicatorBase& oApplicator, BAXMLDoc& oFound, const VornString& sLogFile) {
    if (oFound.stable() || !oApplicator.startShortExclusiveCall()) return LogState::eCurrent;
    BAXMLDoc oLocked(sLogFile, false);
    oLocked.load();
    oApplicator.endExclusiveUpdate();
    if (oLocked.document() == nullptr) return LogState::eVanished;
    oFound.takeDocument(oLocked);
    if (oFound.stable()) return LogState::eCurrent;
    VLOG(3) << "ProgressFunctionDispatch::execute: |" << sLogFile << "| is the log of an interrupted update";
    return LogState::eInterrupted;
}

// Makes the log in sLogFile the answer. False when it vanished before it was read, and the answer
// is then to be looked for again.
bool answerFromLog(BundleApplicatorBase& oApplicator, const VornString& sLogFile, const VornString& sUpdateId,
                   BAXMLDoc& oAnswer) {
    VLOG(9) << "ProgressFunctionDispatch::execute: found log file: |" << sLogFile << "|";
    BAXMLDoc oFound(sLogFile, false);
    oFound.load();
    if (oFound.document() == nullptr) {
        // Logs are replaced whole, so a file that is still there is not half-written: it cannot be
        // parsed, and it blocks every update until it is removed.
        if (!pathExists(sLogFile)) return false;
        VLOG(1) << "ProgressFunctionDispatch::execute: the update log |" << sLogFile
                << "| cannot be parsed; zetcmd=clean removes it";
        throw VornException("ProgressFunctionDispatch::execute: unparseable update log: " + sLogFile,
                            SMSTATUS_UNKNOWN_EXCEPTION);
    }
    // An interrupted update is answered as it stands, marked as such; resume finishes it and clean
    // discards it.
    const LogState eState = stateOfLog(oApplicator, oFound, sLogFile);
    if (eState == LogState::eVanished) return false;
    const bool bInterrupted = eState == LogState::eInterrupted;
    // The answer is the document just examined.
    oAnswer.takeDocument(oFound);
    const bool bAnswered = oAnswer.document() != nullptr;
    if (!bAnswered) {
        oAnswer.init(false);
        oAnswer.updateId(sUpdateId);
    } else if (bInterrupted) {
        oAnswer.SMStatus(SMSTATUS_RESUME_FAILED);
    }
    return bAnswered;
}

}  // namespace

ProgressFunctionDispatch::~ProgressFunctionDispatch() = default;

VornString ProgressFunctionDispatch::execute(const VornProperties<VornString>& props) {
    KIVO_ENTER_METHOD();
    BundleApplicatorBase oApplicator;
    BAXMLDoc oAnswer;

    try {
        oApplicator.processBaseParameters(props, oAnswer);
        const VornString sLogTarget = oAnswer.logTarget();
        const VornString sUpdateId = oAnswer.updateId();
        const VornString sRunningLog = BundleApplicatorBase::defaultUpdateLogFileName();
        removeLeftoversWhenIdle(oApplicator);

        // A running update renames or deletes its log when it ends; a log that vanished between
        // finding and reading it is looked for again.
        bool bAnswered = false;
        for (int nAttempt = 0; nAttempt < kMaxAttempts && !bAnswered; ++nAttempt) {
            VornString sLogFile;
            if (!findUpdateLog(oApplicator, sUpdateId, sRunningLog, sLogFile)) break;
            bAnswered = answerFromLog(oApplicator, sLogFile, sUpdateId, oAnswer);
        }
        if (!bAnswered) {
            VLOG(9) << "ProgressFunctionDispatch::execute: No update in progress";
            oAnswer.SMStatus(SMSTATUS_NO_UPDATE_IN_PROGRESS);
            oAnswer.setDocDateTime();
        }
        if (!sLogTarget.empty()) {
            VLOG(9) << "ProgressFunctionDispatch::execute: Generating user log: |" << sLogTarget << "|";
            // The copy for the caller is a convenience: the answer is the result whether it was written.
            static_cast<void>(oAnswer.saveTo(sLogTarget, false));
        }
    } catch (const std::exception&) {
        answerStatus(oAnswer, statusOfCaughtException("ProgressFunctionDispatch::execute"));
    }
    return oAnswer.dumpRoot(false);
}
