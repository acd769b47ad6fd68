#include "functions/ResumeFunctionDispatch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <sstream>

#include "bundle/Bundle.h"
#include "functions/BootId.h"
#include "functions/ExceptionText.h"
#include "functions/ResumeFunctionService.h"
#include "functions/RunEnding.h"
#include "sys/FileIO.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogField.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornObjectFactory.h"

using namespace VornSupport;

namespace {

const VornObjectFactoryCreator<ResumeFunctionDispatch> oRegistration("resume");

// A progress or clean call that holds the lock for a moment does not cost the boot-time resume its
// turn; an update or another resume still refuses it at once.
const std::chrono::seconds kShortCallWait(5);

const char* boolText(bool bValue) { return bValue ? "true" : "false"; }

// A pending log that could not be parsed leaves no document: the answer becomes a fresh one that
// says the resume failed. The status of a readable log stays as it is.
void stampAfterError(BAXMLDoc& oDoc) {
    if (oDoc.document() == nullptr) {
        oDoc.init(false);
        oDoc.SMStatus(SMSTATUS_RESUME_FAILED);
    }
    oDoc.setDocDateTime();
}

// True when the log says which boot asked for the reboot and that boot is still running. A log
// without the record, or a boot identifier that cannot be read now, counts as restarted.
bool stillTheBootThatAskedForTheReboot(const BAXMLDoc& oDoc) {
    const VornString sRecorded = oDoc.rebootBootId();
    if (sRecorded.empty()) return false;
    const VornString sCurrent = currentBootId();
    if (sCurrent.empty()) {
        VLOG(2) << "ResumeFunctionDispatch::execute: cannot tell whether the machine restarted; resuming";
        return false;
    }
    return sCurrent == sRecorded;
}

// The answer of a call that ends before it looks at any log.
VornString answerAtOnce(BAXMLDoc& oDoc, int nStatus) {
    oDoc.SMStatus(nStatus);
    oDoc.setDocDateTime();
    return oDoc.dumpRoot(false);
}

// The copy for the caller is a convenience: the answer is the result whether it was written.
// The update id the caller asked to resume, empty when none was given.
VornString requestedUpdateId(ResumeFunctionService& oService, const VornProperties<VornString>& parameters,
                             BAXMLDoc& oDoc) {
    VornString sRequestedId;
    if (oService.getUpdateId(parameters, oDoc)) {
        sRequestedId = oDoc.updateId();
        VLOG(3) << "ResumeFunctionDispatch::execute: using updateid=" << sRequestedId;
    } else {
        VLOG(3) << "ResumeFunctionDispatch::execute: no updateid specified";
    }
    return sRequestedId;
}

// The settings are read whether or not the record is written: a log without them fails here in
// every case.
void logResumeSettings(const BAXMLDoc& oDoc) {
    std::ostringstream oSettings;
    oSettings << "ResumeFunctionDispatch::execute: Resume update: "
              << "\nupdate-id: " << oDoc.updateId() << "\nlog-target: " << oDoc.logTarget()
              << "\nbundle-path: " << oDoc.bundlePath() << "\nbundle: " << oDoc.bundleName()
              << "\nbundle-package: " << oDoc.bundlePackage() << "\nrelocation: " << oDoc.relocationFile()
              << "\ninstall-params: " << oDoc.installParams() << "\nprogress: " << oDoc.progressPercent()
              << "\nreboot: " << boolText(oDoc.autoReboot()) << "\nrebootcouont: " << oDoc.rebootCount()
              << "\nforce: " << boolText(oDoc.force()) << "\nclearpackage: " << boolText(oDoc.clearpackage())
              << "\nnotify:" << boolText(oDoc.notify()) << "\nignore: " << boolText(oDoc.ignore())
              << "\ncontinueOnFailure: " << boolText(oDoc.continueOnFailure())
              << "\npreInstallEnv: " << boolText(oDoc.preinstallenv())
              << "\nupdateOnly: " << boolText(oDoc.updateonly());
    VLOG(4) << oSettings.str();
}

// Stops the service when the worker's work ends, however it ends.
class StopServiceOnExit {
public:
    explicit StopServiceOnExit(ResumeFunctionService& oService) : m_oService(oService) {}
    ~StopServiceOnExit() { m_oService.stop(); }
    StopServiceOnExit(const StopServiceOnExit&) = delete;
    StopServiceOnExit& operator=(const StopServiceOnExit&) = delete;

private:
    ResumeFunctionService& m_oService;
};

}  // namespace

ResumeFunctionDispatch::ResumeFunctionDispatch()
    : m_oService(std::make_unique<ResumeFunctionService>(*this)), m_bCleanup(true) {}

// The service goes first: it waits for the worker, which uses the document.
ResumeFunctionDispatch::~ResumeFunctionDispatch() { m_oService.reset(); }

VornString ResumeFunctionDispatch::execute(const VornProperties<VornString>& parameters) {
    KIVO_ENTER_METHOD();
    m_oService->setupLogging(parameters);
    if (!m_oService->checkUpdateIdParameter(parameters) || !m_oService->checkLogTargetParameter(parameters)) {
        return answerAtOnce(m_oDoc, SMSTATUS_UNKNOWN_EXCEPTION);
    }
    // Every record of this update carries its id and latest status in the journal.
    const VornLogField oUpdateIdField("KIVO_UPDATE_ID", parameters.getProperty("updateid", ""));
    const VornLogField oStatusField("KIVO_STATUS", "");
    m_oService->processBaseParameters(parameters, m_oDoc);

    if (!m_oService->startExclusiveUpdateAfterShortCalls(kShortCallWait)) {
        VLOG(3)
            << "ResumeFunctionDispatch::execute: the KIVO is already running, returning update in progress status";
        return answerAtOnce(m_oDoc, SMSTATUS_UPDATE_IN_PROGRESS);
    }
    m_oDoc.setFileName(BundleApplicatorBase::defaultUpdateLogFileName());
    m_oService->setXupLog(m_oDoc);

    bool bRemoveService = false;
    try {
        m_oService->removeLeftovers();
        if (!m_oService->defaultUpdateLogExists()) {
            VLOG(3) << "ResumeFunctionDispatch::execute: no incomplete update found";
            m_oDoc.setDocDateTime();
            m_oDoc.SMStatus(SMSTATUS_NO_UPDATE_IN_PROGRESS);
            // Nothing was loaded: finishing this document would write a log of its own under the
            // requested id, over the log of a finished update of that id.
            m_bCleanup = false;
        } else {
            resumePendingUpdate(parameters, bRemoveService);
        }
    } catch (const VornException& oError) {
        VLOG(1) << "ResumeFunctionDispatch::execute: VornException: \n" << exceptionText(oError);
        stampAfterError(m_oDoc);
    } catch (const std::exception& oError) {
        VLOG(1) << "ResumeFunctionDispatch::execute: std::exception: \n" << oError.what();
        stampAfterError(m_oDoc);
    }

    endCall(bRemoveService);
    return m_oDoc.dumpRoot(false);
}

void ResumeFunctionDispatch::resumePendingUpdate(const VornProperties<VornString>& parameters,
                                                 bool& bRemoveService) {
    const VornString sRequestedId = requestedUpdateId(*m_oService, parameters, m_oDoc);
    m_oDoc.load();
    VornLogField::assign("KIVO_UPDATE_ID", m_oDoc.updateId());
    logResumeSettings(m_oDoc);

    if (!sRequestedId.empty() && sRequestedId != m_oDoc.updateId()) {
        VLOG(1) << "ResumeFunctionDispatch::execute: trying to resume incorrect update-id";
        m_oDoc.SMStatus(SMSTATUS_UPDATE_IN_PROGRESS);
        m_oDoc.setDocDateTime();
        // The ending commits the log under its id.
        m_oDoc.saveCallerCopy();
    } else if (stillTheBootThatAskedForTheReboot(m_oDoc)) {
        VLOG(1)
            << "ResumeFunctionDispatch::execute: the machine has not restarted since the update asked for it (boot id |"
            << m_oDoc.rebootBootId() << "|); nothing is run, the update waits for the reboot";
        // The pending log and the service stay for the resume after the real reboot.
        m_bCleanup = false;
    } else {
        runPendingUpdate(bRemoveService);
    }
}

void ResumeFunctionDispatch::runPendingUpdate(bool& bRemoveService) {
    m_oService->removeServiceFlag(false);
    const bool bAsService = std::getenv("KIVO_CMDLINE_TEST") == nullptr;
    m_oService->start("", bAsService);
    // The service goes once the finished log is committed: cut before that, the next boot still
    // finishes the update.
    bRemoveService = m_oService->removeServiceFlag() && bAsService;
    m_oDoc.setDocDateTime();
    // A finishing update commits its log in cleanup(); only a pending one is saved here.
    if (!m_bCleanup) static_cast<void>(m_oDoc.save());
    m_oDoc.saveCallerCopy();
}

void ResumeFunctionDispatch::endCall(bool bRemoveService) {
    if (m_bCleanup) m_oService->finishUpdate(m_oDoc);
    if (bRemoveService) {
        VLOG(4) << "ResumeFunctionDispatch::execute: update completed, removing service";
        m_oService->removeService();
        VLOG(4) << "ResumeFunctionDispatch::execute: update completed, service removed";
    }
    m_oService->endExclusiveUpdate();
}

void ResumeFunctionDispatch::restart() {
    StopServiceOnExit oStop(*m_oService);
    // The worker's records belong to the same update as those of the calling thread.
    const VornLogField oUpdateIdField("KIVO_UPDATE_ID", m_oDoc.updateId());
    const VornLogField oStatusField("KIVO_STATUS", "");
    try {
        runRemainingBundle();
    } catch (...) {
        VLOG(1) << "ResumeFunctionDispatch::restart: unexpected exception";
    }
}

void ResumeFunctionDispatch::runRemainingBundle() {
    KIVO_ENTER_METHOD();
    if (bundleLocationGone()) return;
    try {
        // A bundle refused while it is opened (a failed signature check) ends the update too.
        m_oService->removeServiceFlag(true);
        Bundle oBundle(m_oDoc, true);
        const int nRebootCount = m_oDoc.rebootCount();
        bool bNoProgressUpdate = true;
        const int rc = oBundle.execute(&bNoProgressUpdate);
        m_oDoc.SMStatus(rc);
        m_oDoc.setDocDateTime();
        endBundleRun(oBundle, rc, nRebootCount);
    } catch (const std::exception&) {
        const int nStatus = statusOfCaughtException("ResumeFunctionDispatch::restart",
                                                    ": update vorn exception\n", ": update std exception\n");
        m_oDoc.setDocDateTime();
        m_oDoc.SMStatus(nStatus);
    }
}

bool ResumeFunctionDispatch::bundleLocationGone() {
    try {
        if (sys::fileExists(m_oDoc.bundlePath())) return false;
        // The media went away or the reboot cleared the extraction directory.
        const int nStored = m_oDoc.SMStatus();
        const int nStatus = nStored == SMSTATUS_REBOOTING          ? SMSTATUS_MAY_HAVE_APPLIED
                            : nStored == SMSTATUS_RESUME_REBOOTING ? SMSTATUS_MAY_NOT_HAVE_APPLIED
                                                                   : SMSTATUS_DEFINITION_MISSING;
        m_oDoc.setDocDateTime();
        m_oDoc.SMStatus(nStatus);
    } catch (const VornException& oError) {
        const int nCode = oError.getCode() != 0 ? oError.getCode() : SMSTATUS_RESUME_FAILED;
        VLOG(1) << "ResumeFunctionDispatch::restart: exception :\n"
                << exceptionText(oError) << ". code=" << nCode;
    }
    return true;
}

void ResumeFunctionDispatch::markUnknownPackages(const Bundle& oBundle) {
    // Without its definition the bundle may hold packages that never started: an update that
    // ends then cannot claim that everything applied.
    const int nStatus = m_oDoc.SMStatus();
    if (oBundle.everyPackageKnown() || (nStatus != SMSTATUS_SUCCESS && nStatus != SMSTATUS_REBOOT_REQUIRED &&
                                        nStatus != SMSTATUS_POWER_CYCLE_REQUIRED)) {
        return;
    }
    VLOG(1) << "ResumeFunctionDispatch::restart: packages of the bundle may not have run; status " << nStatus
            << " becomes " << SMSTATUS_MAY_NOT_HAVE_APPLIED;
    m_oDoc.SMStatus(SMSTATUS_MAY_NOT_HAVE_APPLIED);
}

void ResumeFunctionDispatch::notifyEnd(Bundle& oBundle) {
    markUnknownPackages(oBundle);
    if (!m_oDoc.preinstallenv()) oBundle.notifyConsumers(true);
}

void ResumeFunctionDispatch::endBundleRun(Bundle& oBundle, int rc, int nRebootCount) {
    const RunSettings oSettings{[&] { return nRebootCount; }, [&] { return m_oDoc.autoReboot(); },
                                [&] { return m_oDoc.continueOnFailure(); }};
    const RunEnding oEnding = decideRunEnding(true, rc, oSettings);
    if (oEnding.nStatusAtOnce != rc) m_oDoc.SMStatus(oEnding.nStatusAtOnce);
    if (oEnding.bSaveAtOnce) UpdateFunctionBase::saveUnfinished(m_oDoc);
    if (oEnding.nStatus != oEnding.nStatusAtOnce) m_oDoc.SMStatus(oEnding.nStatus);
    switch (oEnding.eNext) {
        case RunEnding::Next::eNothing:
            markUnknownPackages(oBundle);
            break;
        case RunEnding::Next::eFinish:
            if (oEnding.bCompleteBeforeFinish) m_oDoc.progressPercent(100);
            if (oEnding.bSaveBeforeFinish) UpdateFunctionBase::saveUnfinished(m_oDoc);
            notifyEnd(oBundle);
            break;
        case RunEnding::Next::eReboot:
            rebootForNextResume(oBundle);
            break;
    }
}

void ResumeFunctionDispatch::rebootForNextResume(Bundle& oBundle) {
    m_oService->installService();
    m_oDoc.rebootCount(m_oDoc.rebootCount() + 1);
    m_oService->recordBootId(m_oDoc);
    if (m_oDoc.save() != 0) {
        // Without the pending log the boot would have nothing to resume.
        VLOG(1) << "ResumeFunctionDispatch::restart: the pending log could not be saved; not rebooting";
        m_oDoc.SMStatus(SMSTATUS_UNKNOWN_EXCEPTION);
        notifyEnd(oBundle);
        return;
    }
    // The log stays, and the service with it, for the resume after this reboot.
    m_bCleanup = false;
    m_oService->removeServiceFlag(false);
    // The copy for the caller is a convenience: the reboot does not wait for it.
    m_oDoc.saveCallerCopy();
    m_oService->reboot();
}
