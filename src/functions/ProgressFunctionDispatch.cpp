#include "functions/ProgressFunctionDispatch.h"

#include <unistd.h>

#include <exception>

#include "functions/BundleApplicatorBase.h"
#include "functions/ExceptionText.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornObjectFactory.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/SMStatusCodes.h"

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

}  // namespace

ProgressFunctionDispatch::~ProgressFunctionDispatch() = default;

VornString ProgressFunctionDispatch::execute(const VornProperties<VornString>& props) {
    VornLogging::EnterMethod oTrace("ProgressFunctionDispatch::execute");
    BundleApplicatorBase oApplicator;
    BAXMLDoc oAnswer;

    try {
        oApplicator.processBaseParameters(props, oAnswer);
        const VornString sLogTarget = oAnswer.logTarget();
        const VornString sUpdateId = oAnswer.updateId();
        const VornString sRunningLog = BundleApplicatorBase::defaultUpdateLogFileName();

        // A running update renames or deletes its log when it ends; a log that vanished between
        // finding and reading it is looked for again.
        bool bAnswered = false;
        for (int nAttempt = 0; nAttempt < kMaxAttempts && !bAnswered; ++nAttempt) {
            VornString sLogFile;
            bool bFound = !sUpdateId.empty() && oApplicator.updateLogExists(sUpdateId, sLogFile);
            if (!bFound && oApplicator.defaultUpdateLogExists()) {
                sLogFile = sRunningLog;
                bFound = true;
            }
            if (!bFound) break;

            VLOG(9) << "ProgressFunctionDispatch::execute: found log file: |" << sLogFile << "|";
            BAXMLDoc oFound(sLogFile, false);
            oFound.load();
            if (oFound.document() == nullptr) continue;
            if (!oFound.stable() && oApplicator.startExclusiveUpdate()) {
                // Packages were running but nobody holds the lock: the update was interrupted and
                // is abandoned. The lock is kept while its files go, so that an update starting
                // now cannot lose its new log.
                oFound.removeTempFiles();
                if (sLogFile != sRunningLog) {
                    VLOG(9) << "ProgressFunctionDispatch::execute: removing XML log file : " << sLogFile;
                    ::unlink(sLogFile.c_str());
                }
                VLOG(9) << "ProgressFunctionDispatch::execute: removing internal XML log file : "
                        << sRunningLog;
                ::unlink(sRunningLog.c_str());
                oApplicator.removeService();
                oApplicator.endExclusiveUpdate();
                break;
            }
            // The file is read once: the answer is the document just examined.
            oAnswer.takeDocument(oFound);
            bAnswered = oAnswer.document() != nullptr;
            if (!bAnswered) {
                oAnswer.init(false);
                oAnswer.updateId(sUpdateId);
            }
        }
        if (!bAnswered) {
            VLOG(9) << "ProgressFunctionDispatch::execute: No update in progress";
            oAnswer.SMStatus(SMSTATUS_NO_UPDATE_IN_PROGRESS);
            oAnswer.setDocDateTime();
        }

        if (!sLogTarget.empty()) {
            VLOG(9) << "ProgressFunctionDispatch::execute: Generating user log: |" << sLogTarget << "|";
            oAnswer.saveTo(sLogTarget, false);
        }
    } catch (const VornException& oError) {
        const int nStatus = exceptionStatus(oError);
        VLOG(1) << "ProgressFunctionDispatch::execute: VornException: \n"
                << exceptionText(oError) << ". code=" << nStatus;
        answerStatus(oAnswer, nStatus);
    } catch (const std::exception& oError) {
        VLOG(1) << "ProgressFunctionDispatch::execute: std::exception: \n"
                << oError.what() << ". code=" << SMSTATUS_UNKNOWN_EXCEPTION;
        answerStatus(oAnswer, SMSTATUS_UNKNOWN_EXCEPTION);
    }
    return oAnswer.dumpRoot(false);
}
