#include "functions/BundleApplicatorBase.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "functions/BundlePaths.h"
#include "functions/ExtractZipFile.h"
#include "functions/KnownParameters.h"
#include "functions/ResumeServiceScript.h"
#include "functions/UpdateLeftovers.h"
#include "platform/sys/Utf8.h"
#include "sys/FileIO.h"
#include "sys/ProgramPath.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/SMStatusCodes.h"

using namespace VornSupport;

namespace {

// Room for ".xml" within a file name of 255 bytes.
const size_t kMaxUpdateIdLength = 251;

// Applicators may overlap on several host threads, each with its own logger. The loggers they
// installed are kept in order, with the one that was current before the first: when an
// applicator goes, the process-wide logger becomes the newest one still alive, or the old one.
class InstalledLoggers {
public:
    static InstalledLoggers& instance() {
        static InstalledLoggers oInstance;
        return oInstance;
    }

    void install(VornLogging* pLogger) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        VornLogging* pPrevious = VornLogging::setInstance(pLogger);
        if (m_oLoggers.empty()) m_pOriginal = pPrevious;
        m_oLoggers.push_back(pLogger);
    }

    void uninstall(VornLogging* pLogger) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        auto it = std::find(m_oLoggers.begin(), m_oLoggers.end(), pLogger);
        if (it == m_oLoggers.end()) return;
        m_oLoggers.erase(it);
        // Someone else may have installed a logger of their own since; theirs stays.
        if (VornLogging::getInstance() != pLogger) return;
        VornLogging::setInstance(m_oLoggers.empty() ? m_pOriginal : m_oLoggers.back());
    }

private:
    std::mutex m_oMutex;
    std::vector<VornLogging*> m_oLoggers;
    VornLogging* m_pOriginal = nullptr;
};

// Valid UTF-8 without control characters.
bool isPlainText(const VornString& sText) {
    const auto* p = reinterpret_cast<const unsigned char*>(sText.data());
    for (size_t nLeft = sText.size(); nLeft > 0;) {
        const sys::Utf8Char oChar = sys::decodeUtf8Char(p, nLeft);
        if (!oChar.bValid || oChar.nCode < 0x20 || (oChar.nCode >= 0x7f && oChar.nCode < 0xa0)) return false;
        p += oChar.nLength;
        nLeft -= oChar.nLength;
    }
    return true;
}

int parseNumber(const VornString& sText) { return static_cast<int>(std::strtol(sText.c_str(), nullptr, 10)); }

}  // namespace

BundleApplicatorBase::BundleApplicatorBase()
    : VornService(true, ""), m_bRemoveService(false), m_bParametersChecked(false) {
    setServiceName("kivo");
    setServiceSecondName("kivo");
    setDisplayName("Bundle Applicator");
    setCommandLine("kivo zetcmd=resume");
}

// The lock member releases a lock still held.
BundleApplicatorBase::~BundleApplicatorBase() {
    if (m_pLogger != nullptr) InstalledLoggers::instance().uninstall(m_pLogger.get());
}

int BundleApplicatorBase::startIt(const VornString&) { return 0; }

int BundleApplicatorBase::stopIt() { return 0; }

VornString BundleApplicatorBase::defaultUpdateLogFileName() {
    return VornString(UPDATE_LOG_DIRECTORY) + "/" + UPDATE_LOG_BASE_FILE_NAME + ".xml";
}

bool BundleApplicatorBase::updateLogExists(const VornString& sLogFilePrefixName, VornString& sFileName) {
    KIVO_ENTER_METHOD();
    sFileName = VornString(UPDATE_LOG_DIRECTORY) + "/" + sLogFilePrefixName + ".xml";
    VLOG(3) << "BundleApplicatorBase::updateLogExists: checking for log file: " << sFileName;
    if (sLogFilePrefixName != UPDATE_LOG_BASE_FILE_NAME && !isValidUpdateId(sLogFilePrefixName)) return false;
    return sys::fileExists(sFileName);
}

bool BundleApplicatorBase::defaultUpdateLogExists() {
    VornString sFileName;
    return updateLogExists(UPDATE_LOG_BASE_FILE_NAME, sFileName);
}

bool BundleApplicatorBase::isValidUpdateId(const VornString& sUpdateId) {
    if (sUpdateId.empty() || sUpdateId == "." || sUpdateId == ".." || sUpdateId.size() > kMaxUpdateIdLength) {
        return false;
    }
    if (sUpdateId == UPDATE_LOG_BASE_FILE_NAME) return false;
    for (unsigned char c : sUpdateId) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool BundleApplicatorBase::checkUpdateIdParameter(const VornProperties<VornString>& parameters) {
    VornString sUpdateId;
    if (!parameters.getPropertyValue("updateid", sUpdateId) || isValidUpdateId(sUpdateId)) return true;
    VLOG(1) << "BundleApplicatorBase::checkUpdateIdParameter: refusing updateid |" << sUpdateId
            << "|: an update id must be a plain file name (not empty, \".\" or \"..\", without \"/\", \"\\\" "
            << "or control characters, not \"" << UPDATE_LOG_BASE_FILE_NAME << "\")";
    return false;
}

bool BundleApplicatorBase::checkLogTargetParameter(const VornProperties<VornString>& parameters) {
    VornString sLogTarget;
    if (!parameters.getPropertyValue("logtarget", sLogTarget) || isPlainText(sLogTarget)) return true;
    VLOG(1) << "BundleApplicatorBase::checkLogTargetParameter: refusing logtarget of " << sLogTarget.size()
            << " bytes: a log target must be UTF-8 text without control characters";
    return false;
}

bool BundleApplicatorBase::getUpdateId(const VornProperties<VornString>& parameters, BAXMLDoc& oDoc) {
    KIVO_ENTER_METHOD();
    VornString sUpdateId;
    try {
        sUpdateId = parameters.getProperty("updateid");
    } catch (const VornPropertyNotFound&) {
        VLOG(9) << "BundleApplicatorBase::getUpdateId: No updateid parameter specified";
        return false;
    }
    if (!checkUpdateIdParameter(parameters)) {
        throw VornException("BundleApplicatorBase::getUpdateId: invalid updateid: |" + sUpdateId + "|",
                            SMSTATUS_UNKNOWN_EXCEPTION);
    }
    oDoc.updateId(sUpdateId);
    VLOG(9) << "BundleApplicatorBase::getUpdateId: updateid=|" << sUpdateId << "|";
    return true;
}

bool BundleApplicatorBase::getLogTarget(const VornProperties<VornString>& parameters,
                                        VornString& sLogTarget) {
    KIVO_ENTER_METHOD();
    sLogTarget.clear();
    try {
        sLogTarget = parameters.getProperty("logtarget");
    } catch (const VornPropertyNotFound&) {
        VLOG(9) << "BundleApplicatorBase::getLogTarget (string): No logtarget parameter specified";
        return false;
    }
    if (!checkLogTargetParameter(parameters)) {
        sLogTarget.clear();
        throw VornException("BundleApplicatorBase::getLogTarget: invalid logtarget",
                            SMSTATUS_UNKNOWN_EXCEPTION);
    }
    getAbsolutePath(sLogTarget, sLogTarget, false);
    VLOG(9) << "BundleApplicatorBase::getLogTarget (string): logtarget=|" << sLogTarget << "|";
    return true;
}

bool BundleApplicatorBase::getLogTarget(const VornProperties<VornString>& parameters, BAXMLDoc& oDoc) {
    VornString sLogTarget;
    if (!getLogTarget(parameters, sLogTarget)) return false;
    oDoc.logTarget(sLogTarget);
    return true;
}

void BundleApplicatorBase::setupLogging(const VornProperties<VornString>& parameters) {
    if (m_pLogger == nullptr) installLogger(parameters);
    if (m_bParametersChecked) return;
    m_bParametersChecked = true;
    // A mistyped name or value is still ignored as it always was; the log says what was meant.
    std::vector<std::pair<std::string, std::string>> oGiven;
    for (const VornString& sName : parameters.names())
        oGiven.emplace_back(sName, parameters.getProperty(sName, ""));
    for (const std::string& sMistake :
         kivo_parameters::parameterMistakes(parameters.getProperty("zetcmd", ""), oGiven)) {
        VLOG(2) << "BundleApplicatorBase::setupLogging: " << sMistake;
    }
}

void BundleApplicatorBase::installLogger(const VornProperties<VornString>& parameters) {
    VornString sValue;
    int nLevel = 0;
    int nTarget = 0;
    if (parameters.getPropertyValue("dbglevel", sValue)) {
        nLevel = parseNumber(sValue);
        nTarget = VornLogging::cFile;
    } else if (const char* pszLevel = std::getenv("KIVO_LOGLEVEL")) {
        nLevel = parseNumber(pszLevel);
    }
    if (parameters.getPropertyValue("dbgtarget", sValue)) {
        nTarget = parseNumber(sValue);
    } else if (const char* pszTarget = std::getenv("KIVO_LOGTARGET")) {
        nTarget = parseNumber(pszTarget);
    }
    const int nKnownTargets =
        VornLogging::cFile | VornLogging::cConsole | VornLogging::cOSLog | VornLogging::cCustom;
    if ((nTarget & nKnownTargets) == 0) return;
    m_pLogger = std::make_unique<VornLogging>("./kivo.log", nTarget, nLevel);
    InstalledLoggers::instance().install(m_pLogger.get());
}

void BundleApplicatorBase::processBaseParameters(const VornProperties<VornString>& parameters,
                                                 BAXMLDoc& oDoc) {
    KIVO_ENTER_METHOD();
    setupLogging(parameters);
    getUpdateId(parameters, oDoc);
    getLogTarget(parameters, oDoc);
}

void BundleApplicatorBase::processBundleParameters(const VornProperties<VornString>& parameters,
                                                   BAXMLDoc& oDoc) {
    KIVO_ENTER_METHOD();
    processBaseParameters(parameters, oDoc);

    const VornString sBundlePath = parameters.getProperty("bundlepath", "");
    VornString sBundleFile = sBundlePath.empty() ? processBundlePackageParameters(parameters, oDoc)
                                                 : processBundlePathParameters(parameters, sBundlePath, oDoc);

    const VornString sUserInfo = parameters.getProperty("zetusrinfo");
    oDoc.UserInfo(sUserInfo);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: userinfo=|" << sUserInfo << "|";

    if (!sys::fileExists(sBundleFile)) {
        throw VornException("BundleApplicatorBase::processBaseParameters: no bundle.xml exception\n",
                            SMSTATUS_DEFINITION_MISSING);
    }
    getAbsolutePath(sBundleFile, sBundleFile, false);
}

VornString BundleApplicatorBase::processBundlePackageParameters(const VornProperties<VornString>& parameters,
                                                                BAXMLDoc& oDoc) {
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: no bundlepath parameter found";
    VornString sPackage;
    getAbsolutePath(parameters.getProperty("bundlepackage"), sPackage, false);
    oDoc.bundlePackage(sPackage);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: bundlepackage=|" << sPackage << "|";
    const VornString sInstallParams = parameters.getProperty("installparams", "");
    if (!sInstallParams.empty()) {
        oDoc.installParams(sInstallParams);
        VLOG(9) << "BundleApplicatorBase::processBundleParameters: installparams=|" << sInstallParams << "|";
    }

    VornString sDirectory = makeExtractionDirectory(sPackage);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: derived bundlepath=|" << sDirectory << "|";
    getAbsolutePath(sDirectory, sDirectory, false);
    oDoc.bundlePath(sDirectory);

    const bool bExtracted = ExtractZipFile(sPackage.c_str(), sDirectory.c_str());
    if (!bExtracted) {
        throw VornException("BundleApplicatorBase::processBaseParameters: extraction failed: " + sPackage, 0);
    }
    // Only an archive that was extracted is deleted: a file that is none stays.
    if (parameters.getProperty("clearpackage", "") == "true") ::unlink(sPackage.c_str());
    const VornString sBundleFile = sDirectory + "/bundle.xml";
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: derived bundle=|" << sBundleFile << "|";
    VornString sRelocation = sDirectory + "/relocation.xml";
    if (!sys::fileExists(sRelocation)) sRelocation.clear();
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: derived relocation=|" << sRelocation << "|";
    return sBundleFile;
}

VornString BundleApplicatorBase::makeExtractionDirectory(const VornString& sPackage) {
    VornCreateDirectory(BUNDLE_EXTRACT_PATH);
    char szDirectory[4096];
    const VornString sTemplate = VornString(BUNDLE_EXTRACT_PATH) + DIR_TEMPLATE;
    sTemplate.copy(szDirectory, sizeof szDirectory - 1);
    szDirectory[std::min(sTemplate.size(), sizeof szDirectory - 1)] = '\0';
    // The fixed template name in a world-writable directory could be anybody's: without a
    // fresh private directory nothing is extracted.
    if (::mkdtemp(szDirectory) == nullptr) {
        const int nErr = errno;
        VLOG(9) << "BundleApplicatorBase::processBundleParameters: mkdtemp returned null -errno :" << nErr;
        throw VornException("BundleApplicatorBase::processBaseParameters: extraction failed: " + sPackage, 0);
    }
    VornString sDirectory = szDirectory;
    // Held while this object lives, so that no other call takes it for a leftover.
    m_oExtractionDirectory = UpdateLeftovers::holdExtractionDirectory(sDirectory);
    if (!m_oExtractionDirectory.valid()) {
        VLOG(1) << "BundleApplicatorBase::processBundleParameters: the extraction directory |" << sDirectory
                << "| went away";
        throw VornException("BundleApplicatorBase::processBaseParameters: extraction failed: " + sPackage, 0);
    }
    return sDirectory;
}

VornString BundleApplicatorBase::processBundlePathParameters(const VornProperties<VornString>& parameters,
                                                             const VornString& sBundlePath, BAXMLDoc& oDoc) {
    VornString sDirectory;
    getAbsolutePath(sBundlePath, sDirectory, true);
    oDoc.bundlePath(sDirectory);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: bundlepath=|" << sDirectory << "|";

    const VornString sBundleName = parameters.getProperty("bundle");
    oDoc.bundleName(sBundleName);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: bundle=|" << sBundleName << "|";
    const bool bHasSeparator = !sDirectory.empty() && (sDirectory.back() == '/' || sDirectory.back() == '\\');
    VornString sBundleFile = sDirectory + (bHasSeparator ? "" : "/") + sBundleName;
    getAbsolutePath(sBundleFile, sBundleFile, false);
    // The definition is a file of the bundle: a name that leads elsewhere names none.
    if (!isWithinDirectory(sBundleFile, sDirectory)) {
        VLOG(1) << "BundleApplicatorBase::processBundleParameters: the bundle definition |" << sBundleName
                << "| lies outside the bundle directory |" << sDirectory << "|";
        throw VornException(
            "BundleApplicatorBase::processBaseParameters: bundle definition outside the bundle directory",
            SMSTATUS_DEFINITION_MISSING);
    }

    VornString sRelocation;
    try {
        sRelocation = parameters.getProperty("relocation");
        if (!sys::fileExists(sRelocation)) sRelocation = sDirectory + sRelocation;
        getAbsolutePath(sRelocation, sRelocation, false);
    } catch (const VornException&) {
        sRelocation = sDirectory + "relocation.xml";
    }
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: relocation=|" << sRelocation << "|";
    if (sys::fileExists(sRelocation)) {
        getAbsolutePath(sRelocation, sRelocation, false);
        oDoc.relocationFile(sRelocation);
    }
    return sBundleFile;
}

VornString BundleApplicatorBase::exclusiveUpdateFileName() { return ExclusiveUpdateLock::kDefaultFileName; }

bool BundleApplicatorBase::startExclusiveUpdate() {
    KIVO_ENTER_METHOD();
    if (m_oExUpdLock.acquire()) return true;
    VLOG(1) << "UpdateFunctionBase::startExclusiveUpdate: update already in progress";
    return false;
}

void BundleApplicatorBase::endExclusiveUpdate() {
    KIVO_ENTER_METHOD();
    m_oExUpdLock.release();
}

void BundleApplicatorBase::installService() {
    KIVO_ENTER_METHOD();
    VornService::install();
    ResumeServiceScript::install(sys::programPath().value_or(VornString()));
}

void BundleApplicatorBase::removeService() {
    KIVO_ENTER_METHOD();
    VornService::remove();
    ResumeServiceScript::remove();
}

void BundleApplicatorBase::setServiceParameters(const VornString& parmString) {
    KIVO_ENTER_METHOD();
    setCommandLine(parmString);
}
