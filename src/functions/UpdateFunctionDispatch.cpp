#include "functions/UpdateFunctionDispatch.h"

#include <unistd.h>

#include <exception>
#include <memory>

#include "bundle/Bundle.h"
#include "functions/ExceptionText.h"
#include "functions/RunEnding.h"
#include "functions/UpdateFunctionBase.h"
#include "sys/FileIO.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogField.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornObjectFactory.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

const VornObjectFactoryCreator<UpdateFunctionDispatch> oRegistration("update");

bool option(const VornProperties<VornString>& parameters, const char* pszName, const char* pszDefault) {
    return parameters.getProperty(pszName, pszDefault) == "true";
}

void notifyEnd(const Bundle& oBundle, const BAXMLDoc& oDoc) {
    if (!oDoc.preinstallenv()) oBundle.notifyConsumers(true);
}

// Does what decideRunEnding says after the bundle ran with status rc: announce the end, or
// restart the machine with the log and the boot-time service left for the resume. Returns false
// when the log stays (a reboot was started), true when the update ends here.
bool endRun(const Bundle& oBundle, BAXMLDoc& oDoc, UpdateFunctionBase& oApplicator, int rc,
            bool& bServiceInstalled) {
    const RunSettings oSettings{[&] { return oDoc.rebootCount(); }, [&] { return oDoc.autoReboot(); },
                                [&] { return oDoc.continueOnFailure(); }};
    const RunEnding oEnding = decideRunEnding(false, rc, oSettings);
    if (oEnding.nStatus != rc) oDoc.SMStatus(oEnding.nStatus);
    if (oEnding.eNext == RunEnding::Next::eNothing) return true;
    if (oEnding.eNext == RunEnding::Next::eFinish) {
        if (oEnding.bCompleteBeforeFinish) oDoc.progressPercent(100);
        if (oEnding.bSaveBeforeFinish) UpdateFunctionBase::saveUnfinished(oDoc);
        notifyEnd(oBundle, oDoc);
        return true;
    }
    if (!bServiceInstalled) oApplicator.installService();
    bServiceInstalled = true;
    oDoc.rebootCount(oDoc.rebootCount() + 1);
    oApplicator.recordBootId(oDoc);
    if (oDoc.save() != 0) {
        // Without the pending log the boot would have nothing to resume.
        VLOG(1) << "UpdateFunctionDispatch::execute: the pending log could not be saved; not rebooting";
        oDoc.SMStatus(SMSTATUS_UNKNOWN_EXCEPTION);
        notifyEnd(oBundle, oDoc);
        return true;
    }
    // The copy for the caller is a convenience: the reboot does not wait for it.
    oDoc.saveCallerCopy();
    oApplicator.reboot();
    // The log stays for the resume after the reboot, and the service with it.
    return false;
}

// The answer to a call refused before the update started: the fresh log with status nStatus.
VornString refuse(BAXMLDoc& oDoc, int nStatus) {
    oDoc.SMStatus(nStatus);
    oDoc.setDocDateTime();
    return oDoc.dumpRoot(false);
}

// Removes a log left by an update that already ended, with what it names and the boot-time
// service. A pending log, or one that cannot be parsed, stays.
void removeEndedLog(UpdateFunctionBase& oApplicator, const VornString& sLogFile) {
    if (!oApplicator.defaultUpdateLogExists()) return;
    BAXMLDoc oStale(sLogFile, false);
    oStale.load();
    if (oStale.document() == nullptr) {
        VLOG(1) << "UpdateFunctionDispatch::execute: the update log |" << sLogFile
                << "| cannot be parsed; zetcmd=clean removes it";
    } else if (!oStale.stable()) {
        // The log goes first: what it names is a leftover the next call removes as well.
        VLOG(3) << "UpdateFunctionDispatch::execute: removing internal XML log file : " << sLogFile;
        sys::durableUnlink(sLogFile);
        oStale.removeTempFiles();
        oApplicator.removeService();
    }
}

void recordOptions(const VornProperties<VornString>& parameters, BAXMLDoc& oDoc) {
    oDoc.autoReboot(option(parameters, "reboot", "false"));
    oDoc.force(option(parameters, "force", "false"));
    oDoc.clearpackage(option(parameters, "clearpackage", "true"));
    oDoc.notify(option(parameters, "notify", "false"));
    oDoc.ignore(option(parameters, "ignore", "false"));
    oDoc.continueOnFailure(option(parameters, "continueonfailure", "false"));
    oDoc.preinstallenv(option(parameters, "preinstallenv", "false"));
    oDoc.updateonly(option(parameters, "updateonly", "false"));
    if (option(parameters, "requiresigned", "false")) oDoc.requireSigned(true);
    if (option(parameters, "allowolder", "false")) oDoc.allowOlder(true);
}

// Records the call's parameters in the fresh log, sets the command the boot-time service runs,
// and removes the finished log of an earlier update with the same id.
void startNewUpdate(const VornProperties<VornString>& parameters, BAXMLDoc& oDoc,
                    UpdateFunctionBase& oApplicator) {
    const bool bHaveUpdateId = oApplicator.getUpdateId(parameters, oDoc);
    if (bHaveUpdateId) {
        VLOG(3) << "UpdateFunctionDispatch::execute: using updateid=" << oDoc.updateId();
    } else {
        VLOG(3) << "UpdateFunctionDispatch::execute: no updateid specified";
    }
    VLOG(3) << "UpdateFunctionDispatch::execute: starting new update";

    oApplicator.processBundleParameters(parameters, oDoc);
    recordOptions(parameters, oDoc);
    VornString sRestartParams;
    if (parameters.getPropertyValue("restart-params", sRestartParams)) {
        oApplicator.setServiceParameters(sRestartParams);
    } else {
        oApplicator.setServiceParameters(bHaveUpdateId ? "kivo zetcmd=resume updateid=" + oDoc.updateId()
                                                       : VornString("kivo zetcmd=resume"));
    }

    if (bHaveUpdateId) {
        VornString sPriorLog;
        if (oApplicator.updateLogExists(oDoc.updateId(), sPriorLog)) {
            VLOG(3) << "UpdateFunctionDispatch::execute: removing prior update with same updateid";
            ::unlink(sPriorLog.c_str());
        }
    }
}

// Runs the bundle and ends the run as endRun decides; a failure becomes the log's status. Returns
// false when the log stays for the resume after a reboot, true when the update ends here.
bool runBundle(BAXMLDoc& oDoc, UpdateFunctionBase& oApplicator, bool& bServiceInstalled) {
    std::unique_ptr<Bundle> pBundle;
    try {
        pBundle = std::make_unique<Bundle>(oDoc, false);
        oApplicator.removeService();
        // With reboots allowed, an update cut by a power loss is finished by the next boot too.
        if (oDoc.autoReboot()) {
            oApplicator.installService();
            bServiceInstalled = true;
        }
        if (!oDoc.preinstallenv()) pBundle->notifyConsumers(false);
        const int rc = pBundle->execute(nullptr);
        oDoc.SMStatus(rc);
        return endRun(*pBundle, oDoc, oApplicator, rc, bServiceInstalled);
    } catch (const std::exception&) {
        oDoc.SMStatus(statusOfCaughtException("UpdateFunctionDispatch::execute"));
    }
    return true;
}

// Releases what the call held and gives the answer: an update that ends here is finished and its
// boot-time service removed; a pending one keeps both.
VornString endCall(BAXMLDoc& oDoc, UpdateFunctionBase& oApplicator, bool bCleanup, bool bServiceInstalled) {
    VornString sFinal;
    if (bCleanup) {
        sFinal = oApplicator.finishUpdate(oDoc);
        if (bServiceInstalled) oApplicator.removeService();
    }
    oApplicator.endExclusiveUpdate();
    // Nothing changed the document since the history kept it: that text is the answer.
    if (!sFinal.empty()) return sFinal;
    return oDoc.dumpRoot(false);
}

}  // namespace

UpdateFunctionDispatch::~UpdateFunctionDispatch() = default;

VornString UpdateFunctionDispatch::execute(const VornProperties<VornString>& parameters) {
    KIVO_ENTER_METHOD();
    UpdateFunctionBase oApplicator;
    const VornString sLogFile = BundleApplicatorBase::defaultUpdateLogFileName();
    BAXMLDoc oDoc(sLogFile, false);

    // The update id names a file in /var/log: a bad one is refused before any file is touched.
    oApplicator.setupLogging(parameters);
    if (!oApplicator.checkUpdateIdParameter(parameters) || !oApplicator.checkLogTargetParameter(parameters)) {
        return refuse(oDoc, SMSTATUS_UNKNOWN_EXCEPTION);
    }
    // Every record of this update carries its id and latest status in the journal.
    const VornLogField oUpdateIdField("KIVO_UPDATE_ID", parameters.getProperty("updateid", ""));
    const VornLogField oStatusField("KIVO_STATUS", "");

    bool bCleanup = oApplicator.startExclusiveUpdate();
    if (!bCleanup) {
        VLOG(3)
            << "UpdateFunctionDispatch::execute: the KIVO is already running, returning update in progress status";
        return refuse(oDoc, SMSTATUS_UPDATE_IN_PROGRESS);
    }
    oApplicator.setXupLog(oDoc);

    // The boot-time service this call installed, removed again when the update ends here.
    bool bServiceInstalled = false;
    try {
        oApplicator.removeLeftovers();
        removeEndedLog(oApplicator, sLogFile);
        if (oApplicator.defaultUpdateLogExists()) {
            VLOG(1) << "UpdateFunctionDispatch::execute: update already in progress";
            oDoc.SMStatus(SMSTATUS_UPDATE_IN_PROGRESS);
            oApplicator.endExclusiveUpdate();
            return oDoc.dumpRoot(false);
        }

        startNewUpdate(parameters, oDoc, oApplicator);
        bCleanup = runBundle(oDoc, oApplicator, bServiceInstalled);
        oDoc.setDocDateTime();
        // A finishing update commits its log in cleanup(); only a pending one is saved here.
        if (!bCleanup) static_cast<void>(oDoc.save());
        // The copy for the caller is a convenience: the answer is the result whether it was written.
        oDoc.saveCallerCopy();
        return endCall(oDoc, oApplicator, bCleanup, bServiceInstalled);
    } catch (const std::exception&) {
        oDoc.SMStatus(statusOfCaughtException("UpdateFunctionDispatch::execute"));
    }
    oDoc.setDocDateTime();
    return endCall(oDoc, oApplicator, bCleanup, bServiceInstalled);
}
