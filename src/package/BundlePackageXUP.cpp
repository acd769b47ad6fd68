#include "package/BundlePackageXUP.h"

#include <sys/stat.h>

#include "package/ProcessRunner.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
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

BundlePackage::RunOutcome BundlePackageXUP::run() {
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
    beginEntry(sCommandLine);

    int nStartErrno = 0;
    const bool bStarted =
        bRunnable && VornExecuteProgramExLinuxHack(sCommandLine, oArguments, VornString(), -1, oLog.get(),
                                                   true, nullptr, &m_nStatus, false, &nStartErrno);
    oLog.close();
    if (!bStarted) return RunOutcome::missing();
    recordStartFailure(sCommandLine, nStartErrno);
    // A program that never started wrote nothing worth capturing.
    return RunOutcome::ran(nStartErrno == 0 ? sLogFile : VornString(), kIntNotSet);
}
