#include "xmllog/UpdateLogEnding.h"

#include <cerrno>

#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "vocabulary/LogNames.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

const char* errnoName(int nErrno) {
    switch (nErrno) {
        case EACCES:
            return "EACCES";
        case EINVAL:
            return "EINVAL";
        case ENOENT:
            return "ENOENT";
        default:
            return nullptr;
    }
}

}  // namespace

bool UpdateLogEnding::finish(BAXMLDoc& oDoc) {
    const VornString& sFile = oDoc.fileName();
    if (sFile.empty()) {
        oDoc.removeTempFiles();
        return true;
    }
    // The finished log is committed before anything it names goes, each step durable: a crash
    // between two steps leaves a state that the next call completes.
    xmlNodePtr oRoot = oDoc.document() != nullptr ? xmlDocGetRootElement(oDoc.document()) : nullptr;
    if (oRoot == nullptr || xmlHasProp(oRoot, BAD_CAST kivo_log::kUpdateIdAttribute) == nullptr) {
        VLOG(4) << "BAXMLDoc::cleanup: deleting internal log file: |" << sFile << "|";
        const sys::DurableChange oDeleted = sys::durableUnlink(sFile);
        if (!oDeleted.ok() && oDeleted.nErrno != ENOENT) {
            VLOG(2) << "BAXMLDoc::cleanup: could not delete |" << sFile << "|, "
                    << sys::errnoMessage(oDeleted.nErrno);
        }
        oDoc.removeTempFiles();
        return true;
    }
    const VornString sUpdateId = BAAnyXMLDoc::getStringAttribute(oRoot, kivo_log::kUpdateIdAttribute);
    const size_t nSeparator = sFile.find_last_of("\\/");
    VornString sNewName = (nSeparator == VornString::npos ? VornString() : sFile.substr(0, nSeparator + 1)) +
                          sUpdateId + ".xml";
    // The identifier names a file in the log's own directory, never a path elsewhere.
    const bool bPlainName = sUpdateId.find_first_of("\\/") == VornString::npos;
    if (bPlainName) {
        getAbsolutePath(sNewName, sNewName, false);
    }

    oDoc.stable(true);
    oDoc.progressPercent(100);
    // The finished log is written under its new name at once, and the running one removed after:
    // the running log on disk never shows a finished update as pending.
    if (bPlainName && oDoc.saveDocumentAs(sNewName)) {
        const sys::DurableChange oDeleted = sys::durableUnlink(sFile);
        if (!oDeleted.ok() && oDeleted.nErrno != ENOENT) {
            VLOG(1) << "BAXMLDoc::cleanup: could not remove |" << sFile << "| after writing |" << sNewName
                    << "|, " << sys::errnoMessage(oDeleted.nErrno);
        }
        VLOG(4) << "BAXMLDoc::cleanup: renamed internal log file: |" << sFile << "| to : |" << sNewName
                << "|";
        oDoc.removeTempFiles();
        return true;
    }
    const int nErrno = bPlainName ? errno : EINVAL;
    VLOG(1) << "BAXMLDoc::cleanup: unable to rename internal log file: |" << sFile << "| to : |" << sNewName
            << "|";
    const char* pszErrno = errnoName(nErrno);
    if (pszErrno != nullptr) {
        VLOG(1) << "BAXMLDoc::cleanup: errno: " << pszErrno;
    } else {
        VLOG(1) << "BAXMLDoc::cleanup: errno: " << nErrno;
    }
    // The file under the old name and the extraction directory stay as they are: the caller
    // records the finished log there first.
    return false;
}
