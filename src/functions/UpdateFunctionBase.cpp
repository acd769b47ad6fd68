#include "functions/UpdateFunctionBase.h"

#include <libxml/tree.h>

#include <cstdlib>
#include <ctime>
#include <exception>

#include "functions/BootId.h"
#include "functions/MetricsTextFile.h"
#include "functions/RebootRequiredFlag.h"
#include "functions/UpdateHistory.h"
#include "functions/UpdateMetrics.h"
#include "package/ProcessRunner.h"
#include "sys/FileIO.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/xmlTypeAutoPtr.h"

using namespace VornSupport;

namespace {
const char* const kRebootProgram = "/sbin/reboot";

// The finished log could not be stored under its update id, where the caller looks for it: the
// answer must not read as a success, and the log is saved under its running name as unfinished.
// On disk a stable running log is one waiting for its reboot and would refuse every later update;
// an unfinished one is removed by the next update.
void keepUnstoredLog(BAXMLDoc& oDoc) {
    int nStatus = SMSTATUS_UNKNOWN_EXCEPTION;
    try {
        nStatus = oDoc.SMStatus();
    } catch (const std::exception&) {
    }
    const SMStatusInfo* pInfo = findSMStatus(nStatus);
    if (pInfo == nullptr || pInfo->eOutcome != SMStatusOutcome::eFailed) {
        VLOG(1) << "UpdateFunctionBase::finishUpdate: the finished log could not be stored; status "
                << nStatus << " becomes " << SMSTATUS_UNKNOWN_EXCEPTION;
        oDoc.SMStatus(SMSTATUS_UNKNOWN_EXCEPTION);
    }
    // A failed save is logged by the save.
    static_cast<void>(UpdateFunctionBase::saveUnfinished(oDoc));
    // A log without bundle settings cannot be marked, and a failed save leaves the older file: one
    // that still reads as waiting goes (the answer and the history keep the update's record).
    const BAXMLDoc oOnDisk(oDoc.fileName(), true);
    if (oOnDisk.document() != nullptr && oOnDisk.stable()) {
        VLOG(1) << "UpdateFunctionBase::finishUpdate: |" << oDoc.fileName()
                << "| would read as an update waiting for its reboot; it is removed";
        sys::durableUnlink(oDoc.fileName());
    }
    oDoc.removeTempFiles();
}
}  // namespace

UpdateFunctionBase::UpdateFunctionBase() = default;

UpdateFunctionBase::~UpdateFunctionBase() { endExclusiveUpdate(); }

void UpdateFunctionBase::setXupLog(BAXMLDoc& oDoc) {
    KIVO_ENTER_METHOD();
    VornString sPath = defaultUpdateLogFileName();
    const size_t nSeparator = sPath.find_last_of("\\/");
    if (nSeparator != VornString::npos) sPath.erase(nSeparator);
    sPath += "/XUP.log";
    getAbsolutePath(sPath, sPath, false);
    oDoc.xupLogFileName(sPath);
}

void UpdateFunctionBase::reboot() {
    KIVO_ENTER_METHOD();
    VLOG(4) << "UpdateFunctionBase::reboot: starting system reboot";
    if (std::getenv("KIVO_SKIP_REBOOT") != nullptr) return;
    ProcessRunner oReboot(kRebootProgram, {"reboot"});
    oReboot.run();
    VLOG(4) << "UpdateFunctionBase::reboot: " << oReboot.describe();
}

void UpdateFunctionBase::recordBootId(BAXMLDoc& oDoc) {
    KIVO_ENTER_METHOD();
    const VornString sBootId = currentBootId();
    if (sBootId.empty()) {
        VLOG(2)
            << "UpdateFunctionBase::recordBootId: no boot identifier recorded; a resume before the reboot cannot be told apart";
        return;
    }
    oDoc.rebootBootId(sBootId);
}

VornString UpdateFunctionBase::finishUpdate(BAXMLDoc& oDoc) {
    KIVO_ENTER_METHOD();
    // Packages that wait for a restart still do when their log could not be stored.
    const bool bRestartDue = RebootRequiredFlag::needed(oDoc);
    if (!oDoc.cleanup()) keepUnstoredLog(oDoc);
    try {
        VLOG(3) << "UpdateFunctionBase::finishUpdate: update finished, status |" << oDoc.SMStatus() << "|";
    } catch (const std::exception&) {
        VLOG(3) << "UpdateFunctionBase::finishUpdate: update finished without a status";
    }
    VornString sFinal;
    UpdateHistory::keep(oDoc, &sFinal);
    if (bRestartDue) RebootRequiredFlag::raise(RebootRequiredFlag::packages(oDoc));
    writeMetrics(oDoc, bRestartDue);
    return sFinal;
}

void UpdateFunctionBase::writeMetrics(const BAXMLDoc& oDoc, bool bRestartDue) const {
    try {
        const std::string sDirectory = MetricsTextFile::configuredDirectory();
        if (sDirectory.empty()) return;
        const std::chrono::duration<double> oRan = std::chrono::steady_clock::now() - m_oStarted;
        UpdateMetrics oMetrics = UpdateMetrics::fromLog(oDoc, std::time(nullptr), oRan.count());
        // As the restart flag says, also when a log that could not be stored turned into 3079.
        oMetrics.bRebootPending = bRestartDue;
        static_cast<void>(MetricsTextFile::replace(sDirectory, oMetrics.exposition()));
    } catch (const std::exception& oError) {
        VLOG(2) << "UpdateFunctionBase::writeMetrics: no metrics written: " << oError.what();
    }
}

int UpdateFunctionBase::saveUnfinished(BAXMLDoc& oDoc) {
    if (oDoc.document() == nullptr || !oDoc.stable()) return oDoc.save();
    // A copy is marked, so that the document itself is not touched.
    xmlTypeAutoPtr<xmlDocPtr> pCopy(xmlCopyDoc(oDoc.document(), 1), xmlFreeDoc);
    const xmlNodePtr pBundle = pCopy != nullptr
                                   ? BAAnyXMLDoc::findFirstNode(pCopy, UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH)
                                   : nullptr;
    if (pBundle == nullptr) return oDoc.save();
    BAAnyXMLDoc::setStringAttribute(pBundle, "stable", "false");
    if (!saveXMLDocAtomically(pCopy, oDoc.fileName())) {
        VLOG(1) << "Error:Could not save XML log file!";
        return -1;
    }
    return 0;
}
