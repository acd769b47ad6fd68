#include "package/BundlePackageGZ.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "package/ProcessRunner.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"
#include "sys/ScopedFd.h"
#include "vocabulary/PackageResults.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

constexpr size_t kMaxPath = 4096;
constexpr size_t kMessageBuffer = 16384;
const char* const kDiskSpaceHint =
    "This may be due to insufficient disk space under /var on the remote node to perform this operation.";

VornString errorDescription(int nCode) {
    const VornString sDescription = sys::errnoDescription(nCode);
    if (!sDescription.empty()) return sDescription;
    char szText[128];
    snprintf(szText, sizeof szText, "Unable to get description for error code %d.", nCode);
    return szText;
}

}  // namespace

BundlePackage::RunOutcome BundlePackageGZ::run() {
    buildCommandLine();
    beginEntry(m_commandLine);
    if (lacksVerifiedCopy() || !executeImpl()) return RunOutcome::missing();
    performReturnMapping();
    return RunOutcome::ran(shouldUseOutputLog() ? m_oDoc.xupLogFileName() : VornString(),
                           m_commandReturnCode);
}

void BundlePackageGZ::buildCommandLine() {
    const sys::PathParts oParts = sys::splitAtLastSeparator(runFileName());
    m_tarFileFolder = oParts.sDirectory;
    m_tarFileName = oParts.sName;

    VornString sTemplate = (m_tarFileFolder + "/tgzXXXXXX").substr(0, kMaxPath - 1);
    if (mkdtemp(&sTemplate[0]) == nullptr) {
        throw VornException("BundlePackageGZ::buildCommandLine: mkdtemp returned failure.", 0);
    }
    m_extractToFolder = sys::splitAtLastSeparator(sTemplate).sName;
    VLOG(4) << "BundlePackageGZ::buildCommandLine: m_extractToFolder = |" << m_extractToFolder << "|";
    m_tarCmdLine = "tar -xzf " + m_tarFileName + " -C " + m_extractToFolder;
    VLOG(4) << "BundlePackageGZ::buildCommandLine: m_tarCmdLine = |" << m_tarCmdLine << "|";
    m_setupShPath = m_tarFileFolder + "/" + m_extractToFolder + "/setup.sh";

    VornString sSwitches = " -a";
    const VornString sBundleParameters = m_oDoc.installParams();
    if (m_pkgUpdateOnly == eTrue || (m_pkgUpdateOnly == eNotSpecified && m_oDoc.updateonly())) {
        sSwitches += " -u";
    } else if (m_pkgInstParms.empty() && sBundleParameters.empty()) {
        sSwitches += " -x";
    }
    if (!m_pkgInstParms.empty()) {
        sSwitches += " " + m_pkgInstParms;
    } else if (!sBundleParameters.empty()) {
        VLOG(4) << "BundlePackageGZ::buildCommandLine: INSTALLPARAMS STR = |" << sBundleParameters << "|";
        VornString sParameters = sBundleParameters;
        std::replace(sParameters.begin(), sParameters.end(), ',', ' ');
        sSwitches += " " + sParameters;
    }
    m_commandLine = m_setupShPath + sSwitches;
    // The script's path is never split; the switches and parameters are split at every blank.
    m_setupArguments = splitAtBlanks(sSwitches.substr(1));
    VLOG(4) << "BundlePackageGZ::buildCommandLine: m_commandLine = |" << m_commandLine << "|";
}

bool BundlePackageGZ::executeImpl() {
    m_subfolderSuccessful = false;
    m_tarSuccessful = false;
    m_setupLaunched = false;
    m_setupFound = true;
    m_tarfileFound = true;

    if (!makeExtractionFolder()) return true;
    m_subfolderSuccessful = true;

    if (!openRunFile()) {
        VLOG(1) << "BundlePackageGZ::executeImpl: could not find tarfile at |" << m_sPackageAbsFileName
                << "|";
        m_tarfileFound = false;
        return false;
    }
    if (!extractTarball()) return true;
    deletePackageLog();
    if (!m_tarSuccessful) return true;

    // The script run is the regular file the archive put in the extraction directory, never a link.
    struct stat oSetup {};
    if (::lstat(m_setupShPath.c_str(), &oSetup) != 0 || !S_ISREG(oSetup.st_mode)) {
        VLOG(1) << "BundlePackageGZ::executeImpl: could not find setup.sh at |" << m_setupShPath << "|";
        m_commandReturnCode = 2;
        m_setupFound = false;
        return true;
    }
    runSetup();
    return m_tarfileFound;
}

bool BundlePackageGZ::makeExtractionFolder() {
    const VornString sExtractPath = m_tarFileFolder + "/" + m_extractToFolder;
    if (sys::fileExists(sExtractPath)) {
        VLOG(4) << "BundlePackageGZ::executeImpl: extraction folder already exists: " << sExtractPath;
        return true;
    }
    VLOG(3) << "BundlePackageGZ::executeImpl: creating subfolder |" << sExtractPath << "|";
    if (mkdir(sExtractPath.c_str(), 0755) != 0) {
        m_commandReturnCode = errno;
        VLOG(1) << "BundlePackageGZ::executeImpl: could not create subfolder |" << sExtractPath
                << "|, errno = " << m_commandReturnCode;
        return false;
    }
    VLOG(4) << "BundlePackageGZ::executeImpl: successfully created subfolder";
    return true;
}

bool BundlePackageGZ::extractTarball() {
    const VornString& sLogFile = m_oDoc.xupLogFileName();
    VLOG(5) << "BundlePackageGZ::executeImpl: creating tar log file |" << sLogFile << "|";
    sys::ScopedFd oLog = sys::ScopedFd::openTruncated(sLogFile);
    if (!oLog.valid()) {
        VLOG(2) << "BundlePackageGZ::executeImpl: could not create tar log file |" << sLogFile << "|, "
                << "errno = " << errno;
    }
    VLOG(5) << "BundlePackageGZ::executeImpl: setting current directory for tar file extraction to |"
            << m_tarFileFolder << "|";
    VLOG(3) << "BundlePackageGZ::executeImpl: executing tar: command line = |" << m_tarCmdLine << "|";
    int nStartErrno = 0;
    // tar's reasons for failing go to its standard error: the log keeps them beside its output.
    m_tarSuccessful = VornExecuteProgramExLinuxHack(
        m_tarCmdLine, {"tar", "-xzf", m_tarFileName, "-C", m_extractToFolder}, m_tarFileFolder, -1,
        oLog.get(), true, nullptr, &m_commandReturnCode, true, &nStartErrno, oLog.get());
    recordStartFailure(m_tarCmdLine, nStartErrno);
    VLOG(4) << "BundlePackageGZ::executeImpl: VornExecuteProgramExLinuxHack complete: m_tarSuccessful = "
            << m_tarSuccessful << ", m_commandReturnCode = " << m_commandReturnCode << ".";
    oLog.close();
    if (m_tarSuccessful && m_commandReturnCode != 0) {
        VLOG(2) << "BundlePackageGZ::executeImpl: tar returned an error: " << m_commandReturnCode;
        m_tarSuccessful = false;
        return false;
    }
    return true;
}

void BundlePackageGZ::runSetup() {
    const VornString& sLogFile = m_oDoc.xupLogFileName();
    int nStartErrno = 0;
    VLOG(3) << "BundlePackageGZ::executeImpl: executing setup command: command line = |" << m_commandLine
            << "|";
    m_commandReturnCode = 0;
    std::vector<VornString> oArguments{"setup.sh"};
    oArguments.insert(oArguments.end(), m_setupArguments.begin(), m_setupArguments.end());
    m_setupLaunched = VornExecuteProgramExLinuxHack2(m_setupShPath, oArguments, m_commandLine, sLogFile,
                                                     &m_commandReturnCode, &nStartErrno);
    recordStartFailure(m_commandLine, nStartErrno);
    VLOG(4) << "BundlePackageGZ::executeImpl: VornExecuteProgramExLinuxHack complete: m_setupLaunched = "
            << m_setupLaunched << ", m_commandReturnCode = " << m_commandReturnCode << ".";
}

void BundlePackageGZ::performReturnMapping() {
    if (!m_subfolderSuccessful || !m_tarSuccessful) {
        VLOG(1) << "BundlePackageGZ::performReturnMapping: error creating folder or extracting tar ball ";
        m_nStatus = kPackageResultFailed;
        // A tar that could not be started is described by the errno of that failure.
        const int nCode = m_subfolderSuccessful ? osErrorCode(m_commandReturnCode) : m_commandReturnCode;
        char szText[kMessageBuffer];
        if (!m_subfolderSuccessful) {
            snprintf(szText, sizeof szText,
                     "Unable to create subfolder '%s' (error code %d): ", m_extractToFolder.c_str(), nCode);
        } else {
            snprintf(szText, sizeof szText,
                     "There was an error extracting the tarball (error code %d): ", nCode);
        }
        m_errorMessage =
            (VornString(szText) + errorDescription(nCode) + kDiskSpaceHint).substr(0, kMessageBuffer - 1);
        return;
    }
    if (!m_setupFound) {
        VLOG(1) << "BundlePackageGZ::performReturnMapping: Could not find setup.sh ";
        m_nStatus = kPackageResultFailed;
        m_errorMessage = "Could not find setup.sh in extracted archive.";
        return;
    }
    switch (m_commandReturnCode) {
        case 0:
        case 50:
            m_nStatus = kPackageResultSuccess;
            break;
        // The script's own codes for a package it skipped or did not apply are its result.
        case kPackageResultSkipped:
        case kPackageResultNotApplied1:
        case kPackageResultNotApplied2:
        case kPackageResultNotApplied3:
            m_nStatus = m_commandReturnCode;
            break;
        default:
            m_nStatus = kPackageResultFailed;
            break;
    }
}

bool BundlePackageGZ::shouldUseOutputLog() const {
    if (m_setupLaunched) return true;
    return m_subfolderSuccessful && !m_tarSuccessful;
}
