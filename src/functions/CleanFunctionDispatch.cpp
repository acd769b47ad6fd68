#include "functions/CleanFunctionDispatch.h"

#include <unistd.h>

#include <exception>

#include "functions/BundleApplicatorBase.h"
#include "functions/ExceptionText.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornObjectFactory.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {
const VornObjectFactoryCreator<CleanFunctionDispatch> oRegistration("clean");
}

CleanFunctionDispatch::~CleanFunctionDispatch() = default;

VornString CleanFunctionDispatch::execute(const VornProperties<VornString>& props) {
    KIVO_ENTER_METHOD();
    BundleApplicatorBase oApplicator;
    BAXMLDoc oAnswer;

    try {
        VornString sLogTarget;
        oApplicator.getLogTarget(props, sLogTarget);
        // The update id names the file to delete: a bad one is refused before anything goes.
        if (!oApplicator.checkUpdateIdParameter(props)) {
            throw VornException("CleanFunctionDispatch::execute: invalid updateid",
                                SMSTATUS_UNKNOWN_EXCEPTION);
        }

        int nStatus = SMSTATUS_SUCCESS;
        if (!oApplicator.startShortExclusiveCall()) {
            VLOG(3)
                << "CleanFunctionDispatch::execute: an update is already running, returning update in progress status";
            oAnswer.SMStatus(SMSTATUS_UPDATE_IN_PROGRESS);
            oAnswer.setDocDateTime();
        } else {
            try {
                // No update can be running while the lock is held: the log goes whatever its state.
                if (oApplicator.defaultUpdateLogExists()) {
                    const VornString sRunningLog = BundleApplicatorBase::defaultUpdateLogFileName();
                    BAXMLDoc oRunning(sRunningLog, false);
                    oRunning.load();
                    oRunning.removeTempFiles();
                    VLOG(3) << "CleanFunctionDispatch::execute: removing internal XML log file : "
                            << sRunningLog;
                    ::unlink(sRunningLog.c_str());
                }
                if (!oApplicator.getUpdateId(props, oAnswer)) {
                    VLOG(3) << "CleanFunctionDispatch::execute: no updateid specified";
                } else {
                    VornString sStoredLog;
                    if (oApplicator.updateLogExists(oAnswer.updateId(), sStoredLog)) {
                        VLOG(3) << "CleanFunctionDispatch::execute: cleaning up resources for updateid="
                                << oAnswer.updateId();
                        ::unlink(sStoredLog.c_str());
                    }
                }
                oApplicator.removeService();
                oApplicator.removeLeftovers();
            } catch (const std::exception&) {
                nStatus = statusOfCaughtException("CleanFunctionDispatch::execute", ": exception\n",
                                                  ": exception\n");
            }
            oAnswer.SMStatus(nStatus);
            oAnswer.setDocDateTime();
            oApplicator.endExclusiveUpdate();
        }
        // The copy for the caller is a convenience: the answer is the result whether it was written.
        if (!sLogTarget.empty()) static_cast<void>(oAnswer.saveTo(sLogTarget, false));
    } catch (...) {
        VLOG(1) << "CleanFunctionDispatch::execute: generic exception. code=" << SMSTATUS_UNKNOWN_EXCEPTION;
        oAnswer.SMStatus(SMSTATUS_UNKNOWN_EXCEPTION);
        oAnswer.setDocDateTime();
    }
    return oAnswer.dumpRoot(false);
}
