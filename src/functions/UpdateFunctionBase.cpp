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
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/xmlTypeAutoPtr.h"

using namespace VornSupport;

namespace {
const char* const kRebootProgram = "/sbin/reboot";
}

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

void UpdateFunctionBase::finishUpdate(BAXMLDoc& oDoc) {
    KIVO_ENTER_METHOD();
    oDoc.cleanup();
    try {
        VLOG(3) << "UpdateFunctionBase::finishUpdate: update finished, status |" << oDoc.SMStatus() << "|";
    } catch (const std::exception&) {
        VLOG(3) << "UpdateFunctionBase::finishUpdate: update finished without a status";
    }
    UpdateHistory::keep(oDoc);
    if (RebootRequiredFlag::needed(oDoc)) RebootRequiredFlag::raise(RebootRequiredFlag::packages(oDoc));
    writeMetrics(oDoc);
}

void UpdateFunctionBase::writeMetrics(const BAXMLDoc& oDoc) const {
    const std::string sDirectory = MetricsTextFile::configuredDirectory();
    if (sDirectory.empty()) return;
    try {
        const std::chrono::duration<double> oRan = std::chrono::steady_clock::now() - m_oStarted;
        const UpdateMetrics oMetrics = UpdateMetrics::fromLog(oDoc, std::time(nullptr), oRan.count());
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
