#include "package/BundlePackageXUP.h"

#include <sys/stat.h>

#include "package/ProcessRunner.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

using namespace VornSupport;

namespace {

// What follows the program on its command line.
VornString xupSwitches(bool bForce, const VornString& sInstParms) {
    VornString sSwitches;
    if (bForce) sSwitches += " -f";
    sSwitches += " -q";
    if (!sInstParms.empty()) sSwitches += " " + sInstParms;
    return sSwitches;
}

// The path is one argument whatever it holds; the switches and parameters are split as the
// command line would be.
std::vector<VornString> argumentVector(const VornString& sProgram, const VornString& sSwitches) {
    std::vector<VornString> oArguments{sProgram};
    for (const VornString& s : splitProgramCommandLine(sSwitches)) oArguments.push_back(s);
    return oArguments;
}

}  // namespace

BundlePackageXUP::BundlePackageXUP(BAXMLDoc& oXmlDoc, const VornString& sReleaseID,
                                   const VornString& sPackageAbsFileName, const VornString& packageType,
                                   const VornString& pkgInstParms, baTristateBool pkgUpdateOnly)
    : BundlePackage(oXmlDoc, sReleaseID, sPackageAbsFileName, packageType, pkgInstParms, pkgUpdateOnly) {}

BundlePackageXUP::BundlePackageXUP(BAXMLDoc& oXmlDoc, xmlNodePtr oPackageNode)
    : BundlePackage(oXmlDoc, oPackageNode) {}

BundlePackageXUP::BundlePackageXUP(const BundlePackageXUP& source) : BundlePackage(source) {}

BundlePackageXUP::~BundlePackageXUP() = default;

bool BundlePackageXUP::executeImpl() {
    throw VornException("BundlePackageXUP::executeImpl: invalid code path encountered", 0);
}

void BundlePackageXUP::buildCommandLine() {
    throw VornException("BundlePackageXUP::buildCommandLine: invalid code path encountered", 0);
}

int BundlePackageXUP::execute(bool& bAlreadyCompleted) {
    KIVO_ENTER_METHOD();
    int rc = SMSTATUS_SUCCESS;
    bAlreadyCompleted = false;

    rc = resumeStoredEntry("BundlePackageXUP", resumeStepFor(kXupResumeRules, m_nStatus));

    if (m_eState == eComplete || m_eState == eMissing) {
        VLOG(4) << "BundlePackageXUP::execute: package already executed, skipping";
        bAlreadyCompleted = true;
        return rc;
    }
    if (m_eState != eNotStarted) {
        VLOG(1) << "BundlePackageXUP::execute: invalid code path encountered";
        return rc;
    }

    VornString sCommandLine = m_sPackageAbsFileName;
    VLOG(3) << "BundlePackageXUP::execute: chmod XUP.  m_sPackageAbsFileName= |" << m_sPackageAbsFileName
            << "|";
    // An unchecked file is neither made executable nor run; the mode is set on the file opened,
    // never through a link that may point elsewhere.
    const bool bChecked = !lacksVerifiedCopy();
    const bool bOpened = bChecked && openRunFile();
    // A file that vanished is started all the same and fails with its errno; one that is there but
    // is no regular file of the bundle is never started.
    const bool bRunnable =
        bChecked && (bOpened || (m_sFileRefusal.empty() && !sys::fileExists(runFileName())));
    const int i32ChModRetval = bOpened ? ::fchmod(m_oRunFile.get(), 0500) : -1;
    VLOG(3) << "BundlePackageXUP::execute: chmod XUP.  i32ChModRetval= |" << i32ChModRetval << "|";
    const VornString sSwitches = xupSwitches(m_oDoc.force(), m_pkgInstParms);
    sCommandLine += sSwitches;
    const std::vector<VornString> oArguments = argumentVector(runFileName(), sSwitches);

    const VornString& sLogFile = m_oDoc.xupLogFileName();
    sys::ScopedFd oLog = sLogFile.empty() ? sys::ScopedFd() : sys::ScopedFd::openTruncated(sLogFile);
    VLOG(3) << "BundlePackageXUP::execute: executing XUP.  sCommandLine=|" << sCommandLine << "|";
    BAXMLPackageNodeAutoPtr pNode = startEntry(sCommandLine);

    m_nStartErrno = 0;
    m_sStartFailure.clear();
    int nStartErrno = 0;
    const bool bStarted =
        bRunnable && VornExecuteProgramExLinuxHack(sCommandLine, oArguments, VornString(), -1, oLog.get(),
                                                   true, nullptr, &m_nStatus, false, &nStartErrno);
    oLog.close();
    if (bStarted) return completeRun(*pNode, sCommandLine, sLogFile, nStartErrno);

    deletePackageLog();
    VLOG(4) << "BundlePackageXUP::execute: XUP package missing: " << m_sPackageAbsFileName << " - "
            << m_sReleaseID << ".";
    recordMissingAtRunTime(*pNode, "BundlePackageXUP::execute: XUP missing", 4);
    return rc;
}

int BundlePackageXUP::mapExitCode() const {
    switch (m_nStatus) {
        case 0:
            return SMSTATUS_SUCCESS;
        case 1:
            VLOG(4) << "BundlePackageXUP::execute: XUP failed, reporting failure";
            return SMSTATUS_PACKAGE_FAILED;
        case 2:
            VLOG(4) << "BundlePackageXUP::execute: XUP requires reboot";
            return SMSTATUS_REBOOT_REQUIRED;
        case 4:
            VLOG(4) << "BundlePackageXUP::execute: XUP requires resume after reboot";
            return SMSTATUS_RESUME_REQUIRED;
        case 15:
            VLOG(4) << "BundlePackageXUP::execute: XUP requires container power cycle";
            return SMSTATUS_POWER_CYCLE_REQUIRED;
        case -1:
            VLOG(4) << "BundlePackageXUP::execute: XUP did not terminate properly";
            return SMSTATUS_PACKAGE_FAILED;
        default:
            return SMSTATUS_SUCCESS;
    }
}

int BundlePackageXUP::completeRun(BAXMLPackageNode& oNode, const VornString& sCommandLine,
                                  const VornString& sLogFile, int nStartErrno) {
    recordStartFailure(sCommandLine, nStartErrno);
    m_eState = eComplete;
    // A program that never started wrote nothing worth capturing.
    oNode.setComplete(m_nStatus, nStartErrno == 0 ? sLogFile : VornString(), packageLogPrefix(),
                      osErrorCode(kIntNotSet));
    saveProgress();
    deletePackageLog();
    VLOG(4) << "BundlePackageXUP::execute: XUP " << m_sPackageAbsFileName << " releaseID " << m_sReleaseID
            << " returned: " << m_nStatus << ".";
    return mapExitCode();
}
