#include "package/BundlePackageRPM.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "package/ProcessRunner.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"
#include "sys/ScopedFd.h"
#include "vocabulary/PackageResults.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

BundlePackage::RunOutcome BundlePackageRPM::run() {
    buildCommandLine();
    beginEntry(m_commandLine);
    if (lacksVerifiedCopy() || !executeImpl()) return RunOutcome::missing();
    performReturnMapping();
    return RunOutcome::ran(m_oDoc.xupLogFileName(), m_commandReturnCode);
}

void BundlePackageRPM::buildCommandLine() {
    const sys::PathParts oParts = sys::splitAtLastSeparator(runFileName());
    m_rpmFileFolder = oParts.sDirectory;
    m_rpmFileName = oParts.sName;
    m_rpmCmdLine = "rpm -i " + m_rpmFileName;
    m_verifyrpmCmdLine = "rpm -K " + m_rpmFileName;
    VLOG(4) << "BundlePackageRPM::buildCommandLine: m_rpmCmdLine = |" << m_rpmCmdLine << "|";
    VLOG(4) << "BundlePackageRPM::buildCommandLine: m_verifyrpmCmdLine = |" << m_verifyrpmCmdLine << "|";
}

bool BundlePackageRPM::runRpm(const VornString& sCmdLine, const char* pszSwitch, int hLog, int& nStartErrno) {
    // A file name starting with "-" would otherwise be read as an option.
    const VornString sFileArgument =
        !m_rpmFileName.empty() && m_rpmFileName[0] == '-' ? "./" + m_rpmFileName : m_rpmFileName;
    // rpm's reasons for failing go to its standard error: the log keeps them beside its output.
    return VornExecuteProgramExLinuxHack(sCmdLine, {"rpm", pszSwitch, sFileArgument}, m_rpmFileFolder, -1,
                                         hLog, true, nullptr, &m_commandReturnCode, true, &nStartErrno, hLog);
}

bool BundlePackageRPM::executeImpl() {
    m_rpmSuccessful = false;
    m_rpmfileFound = true;
    m_rpmverified = false;
    if (!sys::fileExists(m_rpmFileFolder)) return true;
    if (!openRunFile()) {
        VLOG(1) << "BundlePackageRPM::executeImpl: could not find rpmfile at |" << runFileName() << "|";
        m_rpmfileFound = false;
        return false;
    }

    const VornString& sLogFile = m_oDoc.xupLogFileName();
    VLOG(5) << "BundlePackageRPM::executeImpl: creating rpm log file |" << sLogFile << "|";
    sys::ScopedFd oLog = sys::ScopedFd::openTruncated(sLogFile);
    if (!oLog.valid()) {
        VLOG(2) << "BundlePackageRPM::executeImpl: could not create rpm log file |" << sLogFile << "|, "
                << "errno = " << errno;
    }
    VLOG(5) << "BundlePackageRPM::executeImpl: setting current directory for rpm file extraction to |"
            << m_rpmFileFolder << "|";

    VLOG(3) << "BundlePackageRPM::executeImpl: executing rpm: command line = |" << m_verifyrpmCmdLine << "|";
    int nStartErrno = 0;
    m_rpmverified = runRpm(m_verifyrpmCmdLine, "-K", oLog.get(), nStartErrno);
    recordStartFailure(m_verifyrpmCmdLine, nStartErrno);
    VLOG(4) << "BundlePackageRPM::executeImpl: VornExecuteProgramExLinuxHack complete: m_rpmverified = "
            << m_rpmverified << ", m_commandReturnCode = " << m_commandReturnCode << ".";
    if (m_rpmverified && m_commandReturnCode != 0) {
        VLOG(2) << "BundlePackageRPM::executeImpl: rpm returned an error: " << m_commandReturnCode;
        m_rpmverified = false;
    }
    // The verification's output is not kept.
    oLog.close();
    if (!sLogFile.empty()) unlink(sLogFile.c_str());

    if (m_rpmverified) {
        oLog = sys::ScopedFd::openTruncated(sLogFile);
        VLOG(3) << "BundlePackageRPM::executeImpl: executing rpm: command line = |" << m_rpmCmdLine << "|";
        m_rpmSuccessful = runRpm(m_rpmCmdLine, "-i", oLog.get(), nStartErrno);
        recordStartFailure(m_rpmCmdLine, nStartErrno);
        VLOG(4) << "BundlePackageRPM::executeImpl: VornExecuteProgramExLinuxHack complete: m_rpmSuccessful = "
                << m_rpmSuccessful << ", m_commandReturnCode = " << m_commandReturnCode << ".";
        if (nStartErrno != 0) m_rpmSuccessful = false;
        oLog.close();
    }
    return m_rpmfileFound;
}

void BundlePackageRPM::performReturnMapping() {
    if (!m_rpmverified) {
        VLOG(1) << "BundlePackageRPM::performReturnMapping: Could not verify signature of RPM ";
        m_nStatus = kPackageResultNotVerified;
        m_errorMessage = "Could not verify signature of RPM.";
    } else if (!m_rpmSuccessful) {
        // Nothing was installed: that must not read as an installed package.
        VLOG(1) << "BundlePackageRPM::performReturnMapping: could not start rpm to install the package";
        m_nStatus = kPackageResultFailed;
        m_errorMessage = "Could not start rpm to install the package.";
    } else if (m_commandReturnCode != 0) {
        // rpm refused or failed the installation: that must not read as an installed package.
        VLOG(1) << "BundlePackageRPM::performReturnMapping: rpm could not install the package: "
                << m_commandReturnCode;
        m_nStatus = kPackageResultFailed;
        m_errorMessage =
            "The RPM installation failed (rpm exit code " + std::to_string(m_commandReturnCode) + ").";
    } else {
        m_nStatus = kPackageResultRpmRan;
    }
}
