/*
 * Takes one package of an update through its run and keeps its log entry in step. An object is
 * built either from a package's parameters or from an entry stored by an earlier call; execute
 * first lets resumeStoredEntry decide what a stored entry means now, then runs the package through
 * run() or reports what is already known. m_eState steers that choice, while m_nStatus holds the
 * package's own result code, which is translated into a bundle status only on return. By the time
 * run() reports that the package ran or was missing, beginEntry must have set m_pRunEntry, because
 * the recording methods write through it.
 */
#include "package/BundlePackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "package/PackageKinds.h"
#include "sys/ErrnoText.h"
#include "vocabulary/PackageResults.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornStringUtilities.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

using namespace VornSupport;

namespace {

// The Status element of a Package entry; written first, but found by name.
xmlNodePtr statusElement(xmlNodePtr oPackageNode) {
    for (xmlNodePtr p = oPackageNode->children; p != nullptr; p = p->next) {
        if (p->type == XML_ELEMENT_NODE &&
            std::strcmp(reinterpret_cast<const char*>(p->name), "Status") == 0) {
            return p;
        }
    }
    // Throwing here means that callers get a usable element and need no null check.
    throw VornException("BundlePackage::BundlePackage (resume): no Status element for package", 0);
}

// An absent optional attribute is no error: it is looked for first, so no error record is written.
VornString optionalAttribute(xmlNodePtr oNode, const char* pszName, const char* pszAbsentLine) {
    if (oNode == nullptr || xmlHasProp(oNode, BAD_CAST pszName) == nullptr) {
        VLOG(4) << pszAbsentLine;
        return VornString();
    }
    return BAAnyXMLDoc::getStringAttribute(oNode, pszName);
}

}  // namespace

// A new package has no log node yet; m_oPackageNode stays null, and beginEntry asks the document
// for an entry.
BundlePackage::BundlePackage(BAXMLDoc& oXmlDoc, const VornString& sReleaseID,
                             const VornString& sPackageAbsFileName, const VornString& packageType,
                             const VornString& pkgInstParms, baTristateBool pkgUpdateOnly)
    : m_oDoc(oXmlDoc),
      m_oPackageNode(nullptr),
      m_sReleaseID(sReleaseID),
      m_sPackageAbsFileName(sPackageAbsFileName),
      m_eState(eNotStarted),
      m_nStatus(kPackageResultSuccess),
      m_sortWeight(kIntNotSet),
      m_commandReturnCode(kIntNotSet),
      m_rebootWasRequired(false),
      m_packageType(packageType),
      m_pkgInstParms(pkgInstParms),
      m_pkgUpdateOnly(pkgUpdateOnly),
      m_nStartErrno(0) {
    KIVO_ENTER_METHOD();
    VLOG(3) << "BundlePackage::BundlePackage (start): m_sReleaseID=|" << m_sReleaseID
            << "|, m_sPackageAbsFileName=|" << m_sPackageAbsFileName << "|";
}

// Rebuilds a package from its stored entry. The attributes read through optionalAttribute may be
// absent, but an entry without a Status element makes the constructor throw.
BundlePackage::BundlePackage(BAXMLDoc& oXmlDoc, xmlNodePtr oPackageNode)
    : m_oDoc(oXmlDoc),
      m_oPackageNode(oPackageNode),
      m_eState(eNotStarted),
      m_nStatus(kPackageResultSuccess),
      m_sortWeight(kIntNotSet),
      m_commandReturnCode(kIntNotSet),
      m_rebootWasRequired(false),
      m_pkgUpdateOnly(eNotSpecified),
      m_nStartErrno(0) {
    KIVO_ENTER_METHOD();
    m_sReleaseID = optionalAttribute(oPackageNode, "releaseID",
                                     "BundlePackage::BundlePackage (resume): no releaseID for package");
    m_sPackageAbsFileName = BAAnyXMLDoc::getStringAttribute(oPackageNode, "path");
    m_packageType =
        optionalAttribute(oPackageNode, "packageType",
                          "BundlePackage::BundlePackage (resume): no packageType attribute for package");
    m_pkgInstParms =
        optionalAttribute(oPackageNode, "installparams",
                          "BundlePackage::BundlePackage (resume): no installparams attribute for package");
    const VornString sUpdateOnly =
        optionalAttribute(oPackageNode, "updateonly",
                          "BundlePackage::BundlePackage (resume): no updateonly attribute for package");
    m_pkgUpdateOnly = sUpdateOnly.empty() ? eNotSpecified : StringToTristateBool(sUpdateOnly);
    VLOG(3) << "BundlePackage::BundlePackage (resume): m_sReleaseID=|" << m_sReleaseID
            << "|, m_sPackageAbsFileName=|" << m_sPackageAbsFileName << "|, packageType = |" << m_packageType
            << "|, installparams = |" << m_pkgInstParms << "|, updateonly = |"
            << static_cast<int>(m_pkgUpdateOnly) << "|";

    m_nStatus = kPackageResultSuccess;
    const xmlNodePtr oStatus = statusElement(oPackageNode);
    const VornString sState = BAAnyXMLDoc::getStringAttribute(oStatus, "state");
    VLOG(3) << "BundlePackage::BundlePackage (resume): sState=|" << sState << "|";
    if (sState == "complete") {
        m_eState = eComplete;
        // The stored code is read for a complete entry only; in the other states m_nStatus stays
        // at success.
        m_nStatus = BAAnyXMLDoc::getIntAttribute(oStatus, "code");
        VLOG(3) << "BundlePackage::BundlePackage (resume): m_nStatus=" << m_nStatus;
    } else if (sState == "in-progress") {
        m_eState = eInProgress;
        // Remembered separately because resumeStoredEntry resets m_eState to eNotStarted before
        // the run, and beginEntry still has to know that an entry exists to be used again.
        m_bResumedInProgress = true;
    } else if (sState == "missing") {
        m_eState = eMissing;
    } else if (sState == "skipped") {
        m_eState = eSkipped;
    } else {
        // Any other state text counts as not started, so the package will be run.
        m_eState = eNotStarted;
    }
}

// The copy points to the same log node as its source but starts without a recorded start error.
BundlePackage::BundlePackage(const BundlePackage& source)
    : m_oDoc(source.m_oDoc),
      m_oPackageNode(source.m_oPackageNode),
      m_sReleaseID(source.m_sReleaseID),
      m_sPackageAbsFileName(source.m_sPackageAbsFileName),
      m_eState(source.m_eState),
      m_nStatus(source.m_nStatus),
      m_sortWeight(source.m_sortWeight),
      m_commandReturnCode(source.m_commandReturnCode),
      m_rebootWasRequired(source.m_rebootWasRequired),
      m_packageType(source.m_packageType),
      m_pkgInstParms(source.m_pkgInstParms),
      m_pkgUpdateOnly(source.m_pkgUpdateOnly),
      m_nStartErrno(0) {
    KIVO_ENTER_METHOD();
}

BundlePackage::~BundlePackage() = default;

// Only "true", in any letter case, gives eTrue. Other text gives eFalse, even "1" or "yes", and
// empty text stays apart as eNotSpecified.
baTristateBool BundlePackage::StringToTristateBool(const VornString& sText) {
    if (sText.empty()) return eNotSpecified;
    const std::locale& oLocale = VornLocaleFactory::getDefaultLocale(true);
    return VornStringUtilities::tolower(sText, oLocale) == VornStringUtilities::tolower("true", oLocale)
               ? eTrue
               : eFalse;
}

int BundlePackage::validate() {
    KIVO_ENTER_METHOD();
    // Only a regular file is a package: a FIFO would block the tool that reads it, a directory or a
    // device is none.
    struct stat oStat;
    // A recorded refusal outweighs everything, even a file already seen as regular. Otherwise
    // m_bSeenRegular spares the stat, which follows symbolic links, so a link to a regular file
    // passes.
    if (m_sFileRefusal.empty() &&
        (m_bSeenRegular || (stat(m_sPackageAbsFileName.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode)))) {
        return SMSTATUS_SUCCESS;
    }
    VLOG(1) << "BundlePackage::validate: package is missing: |" << m_sPackageAbsFileName << "|"
            << (!m_sFileRefusal.empty() ? ": " + m_sFileRefusal : VornString());
    // The missing package gets its own log entry here, and the caller learns of it by the returned
    // status, not by an exception.
    m_oDoc.createMissingPackage(m_sReleaseID, m_sPackageAbsFileName, m_packageType, m_pkgInstParms,
                                m_pkgUpdateOnly);
    return SMSTATUS_PACKAGE_MISSING;
}

// Returns a bundle status, not the package's result code. bAlreadyCompleted becomes true when this
// call did not run the package, because it was done, missing or skipped.
int BundlePackage::execute(bool& bAlreadyCompleted) {
    KIVO_ENTER_METHOD();
    const PackageKindRules& oKind = packageKindRules(kind());
    int rc = SMSTATUS_SUCCESS;
    bAlreadyCompleted = false;
    VLOG(3) << "BundlePackage::execute: starting package: "
            << "releaseId = |" << m_sReleaseID << "|, "
            << "path = |" << m_sPackageAbsFileName << "|, "
            << "packageType = |" << m_packageType << "|, "
            << "state = |" << static_cast<int>(m_eState) << "|, "
            << "status = |" << m_nStatus << "|, ";

    // Has to come before the switch, since it may turn the state back to eNotStarted and so send
    // the package into runAndRecord. If the state stays eComplete, rc carries the status to report
    // for the earlier run.
    if (m_eState == eInProgress || m_eState == eComplete) rc = resumeStoredEntry(oKind);

    switch (m_eState) {
        case eComplete:
        case eMissing:
            VLOG(4) << oKind.pszLabel << "::execute: package already executed or missing, skipping";
            bAlreadyCompleted = true;
            return rc;
        case eSkipped:
            if (!oKind.bSkipsPackages) break;
            VLOG(4) << oKind.pszLabel << "::execute: skipping package";
            bAlreadyCompleted = true;
            return SMSTATUS_PACKAGES_SKIPPED;
        case eNotStarted:
            return runAndRecord(oKind, bAlreadyCompleted);
        // eInProgress does not get this far: resumeStoredEntry has already turned it into
        // eNotStarted.
        default:
            break;
    }
    VLOG(1) << oKind.pszLabel << "::execute: invalid code path encountered";
    return rc;
}

void BundlePackage::recordSkipped() {
    VLOG(2) << "BundlePackage::execute: subclass indicated package should be skipped; skipping package";
    m_eState = eSkipped;
    m_nStatus = kPackageResultSkipped;
    // Creates an entry of its own instead of writing through m_pRunEntry, so run() may decide to
    // skip before beginEntry was called.
    m_oDoc.createSkippedPackage(m_sReleaseID, m_sPackageAbsFileName, m_packageType, m_pkgInstParms,
                                m_pkgUpdateOnly, m_errorMessage);
    saveProgress();
}

int BundlePackage::runAndRecord(const PackageKindRules& oKind, bool& bAlreadyCompleted) {
    const RunOutcome oOutcome = run();
    // Held only while the package runs: a bundle may have more packages than the process may
    // hold descriptors, and every start would copy them all.
    m_oRunFile.reset();
    switch (oOutcome.eEnding) {
        case RunOutcome::eSkipped:
            recordSkipped();
            bAlreadyCompleted = true;
            return SMSTATUS_PACKAGES_SKIPPED;
        case RunOutcome::eMissing:
            // Done before the recording below, which may leave by an exception.
            deletePackageLog();
            VLOG(4) << oKind.pszLabel << "::execute: package missing: " << m_sPackageAbsFileName << " - "
                    << m_sReleaseID << ".";
            // Comes back only when the document says to ignore missing packages; otherwise it
            // throws with SMSTATUS_PACKAGE_MISSING and the success below is not reached.
            recordMissingAtRunTime(oKind);
            return SMSTATUS_SUCCESS;
        case RunOutcome::eRan:
            break;
    }
    recordRan(oOutcome);
    VLOG(4) << oKind.pszLabel << "::execute: package " << m_sPackageAbsFileName << " releaseID "
            << m_sReleaseID << " returned: " << m_nStatus << ".";
    // A result that this kind does not report, or that has no bundle status assigned, counts as
    // success for the bundle. The package's own code is in its log entry by then.
    const PackageResultStatus* pResult =
        oKind.reports(m_nStatus) ? findPackageResultStatus(m_nStatus) : nullptr;
    if (pResult == nullptr) return SMSTATUS_SUCCESS;
    if (pResult->pszWhat != nullptr) {
        VLOG(oKind.nVerboseLevel) << oKind.pszLabel << "::execute: " << oKind.pszNoun << " "
                                  << pResult->pszWhat;
    }
    const int nStatus = pResult->nStatus;
    return nStatus;
}

void BundlePackage::recordRan(const RunOutcome& oOutcome) {
    m_eState = eComplete;
    const int nOsErrorCode = osErrorCode(oOutcome.nOsErrorCode);
    // With m_rebootWasRequired set, the entry is the one of an earlier, already completed run, so
    // its status and package log are updated. A new or restarted entry is completed in one step.
    if (m_rebootWasRequired) {
        m_pRunEntry->setStatus(m_nStatus);
        m_pRunEntry->setPackageLog(m_nStatus, oOutcome.sLogFile, packageLogPrefix(), nOsErrorCode);
    } else {
        m_pRunEntry->setComplete(m_nStatus, oOutcome.sLogFile, packageLogPrefix(), nOsErrorCode);
    }
    saveProgress();
    // Last, so that the package log is still on disk while the entry is filled in and saved.
    deletePackageLog();
}

// When signatures are required, a package may run only from its verified copy, and an empty
// m_sRunFileName means that there is none. Without that requirement the answer is false and the
// original file may be used.
bool BundlePackage::lacksVerifiedCopy() const {
    if (!m_oDoc.requireSigned() || !m_sRunFileName.empty()) return false;
    VLOG(1) << "BundlePackage::execute: |" << m_sPackageAbsFileName
            << "| was not there when the signatures were checked; it is not run";
    return true;
}

BundlePackage::tPackageState BundlePackage::getState() const { return m_eState; }

int BundlePackage::getStatus() const { return m_nStatus; }

const VornString& BundlePackage::getReleaseID() const { return m_sReleaseID; }

const VornString& BundlePackage::getPackageAbsFileName() const { return m_sPackageAbsFileName; }

// Compares weights alone, so packages of equal weight are equivalent and only a stable sort keeps
// their order.
bool BundlePackage::operator<(const BundlePackage& other) const { return m_sortWeight < other.m_sortWeight; }

// An errno of 0 means that the program started, and nothing is recorded. Failures of several
// starts add up as lines of text, while m_nStartErrno keeps the latest one.
void BundlePackage::recordStartFailure(const VornString& sCmdLine, int nErrno) {
    if (nErrno == 0) return;
    m_nStartErrno = nErrno;
    if (!m_sStartFailure.empty()) m_sStartFailure += "\n";
    m_sStartFailure += "Could not start program: |" + sCmdLine + "|, " + sys::errnoMessage(nErrno);
}

// Joins the error message and the start failures with a line feed only when both exist, so no
// blank line appears.
VornString BundlePackage::packageLogPrefix() const {
    if (m_sStartFailure.empty()) return m_errorMessage;
    if (m_errorMessage.empty()) return m_sStartFailure;
    return m_errorMessage + "\n" + m_sStartFailure;
}

// A recorded start error wins over the code the run reported: with ENOENT recorded and a fallback
// of 0, the result is ENOENT.
int BundlePackage::osErrorCode(int nFallback) const { return m_nStartErrno != 0 ? m_nStartErrno : nFallback; }

void BundlePackage::recordMissingAtRunTime(const PackageKindRules& oKind) {
    m_eState = eMissing;
    m_nStatus = kPackageResultSuccess;
    m_pRunEntry->setMissing();
    // Recorded and saved before the exception below, so the log shows the package as missing even
    // when the update ends here.
    saveProgress();
    if (!m_oDoc.ignore()) {
        const VornString sException = VornString(oKind.pszLabel) + "::execute: " + oKind.pszNoun + " missing";
        VLOG(oKind.nVerboseLevel) << sException << ", generating exception";
        throw VornException(sException, SMSTATUS_PACKAGE_MISSING);
    }
}

void BundlePackage::deletePackageLog() const {
    // The result of unlink is ignored: a package that wrote no log leaves nothing to delete, which
    // is no error.
    if (!m_oDoc.xupLogFileName().empty()) unlink(m_oDoc.xupLogFileName().c_str());
}

// Leaves m_oRunFile open on a regular file and returns true, or leaves it closed and returns
// false. The descriptor of an earlier call is dropped first.
bool BundlePackage::openRunFile() {
    m_oRunFile.reset();
    if (!m_sFileRefusal.empty()) {
        VLOG(1) << "BundlePackage::openRunFile: |" << m_sPackageAbsFileName << "| " << m_sFileRefusal;
        return false;
    }
    // Links are resolved first because O_NOFOLLOW refuses one as the last path component. A
    // package reached through a link still opens, but a link put in place of the resolved file
    // afterwards does not. realpath allocates the result, hence the free.
    const std::unique_ptr<char, decltype(&std::free)> pResolved(::realpath(runFileName().c_str(), nullptr),
                                                                &std::free);
    if (pResolved != nullptr) {
        // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, so the type
        // check below gets its turn; O_NOCTTY keeps a terminal from becoming the controlling one.
        m_oRunFile = sys::ScopedFd::open(pResolved.get(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    }
    struct stat oStat {};
    // Asks the open descriptor, not the path, so the file that is checked is the file that was
    // opened.
    if (!m_oRunFile.valid() || ::fstat(m_oRunFile.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        VLOG(1) << "BundlePackage::openRunFile: |" << runFileName() << "| is not a regular file";
        m_oRunFile.reset();
        return false;
    }
    return true;
}

void BundlePackage::beginEntry(const VornString& sCommandLine) {
    // Errors of an earlier start must not show up in the log prefix or the error code of this run.
    m_nStartErrno = 0;
    m_sStartFailure.clear();
    // The old entry is opened but neither changed nor saved at this point, so it goes on showing
    // the earlier result until new values are written to it.
    if (m_rebootWasRequired) {
        m_pRunEntry = std::make_unique<BAXMLPackageNode>(m_oDoc, m_oPackageNode);
        return;
    }
    // Using the interrupted run's entry again avoids a second entry for the same package. The flag
    // is cleared because the entry serves one restart only.
    if (m_bResumedInProgress && m_oPackageNode != nullptr) {
        VLOG(3) << "BundlePackage::startEntry: the entry of the interrupted run of |" << m_sPackageAbsFileName
                << "| is used for this run";
        m_pRunEntry = std::make_unique<BAXMLPackageNode>(m_oDoc, m_oPackageNode);
        m_pRunEntry->restartInProgress(sCommandLine);
        m_bResumedInProgress = false;
    } else {
        m_pRunEntry = m_oDoc.createPackage(m_sReleaseID, m_sPackageAbsFileName, sCommandLine, m_packageType,
                                           m_pkgInstParms, m_pkgUpdateOnly);
    }
    // Saved at the start of the run, so that a run cut short can be found in the log by a later
    // call.
    saveProgress();
}

void BundlePackage::saveProgress() {
    // The document logged why it could not be saved. The run goes on: stopping a package half way
    // helps nobody, the next save writes the whole log again, and the answer carries it anyway.
    static_cast<void>(m_oDoc.save());
}

// Settles what a stored entry means for this call by adjusting m_eState and m_nStatus. The
// returned status matters only if the state stays eComplete; once it is eNotStarted, execute
// returns the status of the new run instead.
int BundlePackage::resumeStoredEntry(const PackageKindRules& oKind) {
    const char* const sClass = oKind.pszLabel;
    if (m_eState == eInProgress) {
        VLOG(2) << sClass << "::execute: package already started, restarting";
        m_eState = eNotStarted;
        m_nStatus = kPackageResultSuccess;
        return SMSTATUS_SUCCESS;
    }
    if (m_eState != eComplete) return SMSTATUS_SUCCESS;
    // The package kind, not this class, decides what an earlier result code calls for.
    switch (oKind.resumeStep(m_nStatus)) {
        case ResumeStep::eDone:
            break;
        // The reboot was all that was lacking: the stored result becomes success, and the state
        // stays eComplete so the package is not run again. The entry is opened from m_oPackageNode
        // because m_pRunEntry is set only by beginEntry.
        case ResumeStep::eDoneAfterReboot: {
            VLOG(4) << sClass
                    << "::execute: package already executed, with hard dependency error, restarting";
            BAXMLPackageNode oNode(m_oDoc, m_oPackageNode);
            m_nStatus = kPackageResultSuccess;
            oNode.setStatus(kPackageResultSuccess);
            saveProgress();
            break;
        }
        case ResumeStep::eRunAgainInItsEntry:
            // Makes beginEntry open the stored entry and recordRan update it, so the second run
            // adds no entry to the log.
            m_rebootWasRequired = true;
            VLOG(4) << sClass
                    << "::execute: package already executed, with hard dependency error, restarting";
            m_eState = eNotStarted;
            break;
        // Unlike the case above, the flag stays unset, so beginEntry asks the document for a new
        // entry and the old one keeps its result.
        case ResumeStep::eRunAgain:
            VLOG(4) << sClass
                    << "::execute: package already executed, with hard dependency error, restarting";
            m_eState = eNotStarted;
            break;
        // The state stays eComplete, so execute passes this status on and marks the package as
        // already completed without running it.
        case ResumeStep::eReportFailure:
            VLOG(4) << sClass << "::execute: package failed previously; report failed";
            return SMSTATUS_PACKAGE_FAILED;
        case ResumeStep::eReportStatus:
            // Not applied before the reboot: reported again, so the bundle's status keeps it.
            VLOG(4) << sClass << "::execute: package was not applied previously; report it again";
            return oKind.status(m_nStatus);
    }
    return SMSTATUS_SUCCESS;
}
