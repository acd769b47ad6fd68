#include "functions/BundleApplicatorBase.h"

#include "functions/ResumeServiceScript.h"
#include "functions/UpdateLeftovers.h"
#include "functions/UpdateLogLocation.h"
#include "sys/FileIO.h"
#include "sys/ProgramPath.h"
#include "sys/Utf8.h"
#include "vocabulary/Locations.h"
#include "vocabulary/ParameterMistakes.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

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

}  // namespace

BundleApplicatorBase::BundleApplicatorBase() : VornService(true, ""), m_bRemoveService(false) {
    setServiceName("kivo");
    setServiceSecondName("kivo");
    setDisplayName("Bundle Applicator");
    setCommandLine("kivo zetcmd=resume");
}

// The members release a lock still held and the diagnostic logger.
BundleApplicatorBase::~BundleApplicatorBase() = default;

int BundleApplicatorBase::startIt(const VornString&) { return 0; }

int BundleApplicatorBase::stopIt() { return 0; }

VornString BundleApplicatorBase::defaultUpdateLogFileName() { return UpdateLogLocation::runningLog(); }

bool BundleApplicatorBase::updateLogExists(const VornString& sLogFilePrefixName, VornString& sFileName) {
    KIVO_ENTER_METHOD();
    sFileName = UpdateLogLocation::storedLog(sLogFilePrefixName);
    VLOG(3) << "BundleApplicatorBase::updateLogExists: checking for log file: " << sFileName;
    if (sLogFilePrefixName != UPDATE_LOG_BASE_FILE_NAME &&
        !UpdateLogLocation::isValidUpdateId(sLogFilePrefixName))
        return false;
    return sys::fileExists(sFileName);
}

bool BundleApplicatorBase::defaultUpdateLogExists() {
    VornString sFileName;
    return updateLogExists(UPDATE_LOG_BASE_FILE_NAME, sFileName);
}

bool BundleApplicatorBase::checkUpdateIdParameter(const VornProperties<VornString>& parameters) {
    VornString sUpdateId;
    if (!parameters.getPropertyValue("updateid", sUpdateId) || UpdateLogLocation::isValidUpdateId(sUpdateId))
        return true;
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
    m_oLogging.setup(parameters);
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

    VornString sBundleFile = m_oBundleLocation.resolve(parameters, oDoc);

    const VornString sUserInfo = parameters.getProperty("zetusrinfo");
    oDoc.UserInfo(sUserInfo);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: userinfo=|" << sUserInfo << "|";

    if (!sys::fileExists(sBundleFile)) {
        throw VornException("BundleApplicatorBase::processBaseParameters: no bundle.xml exception\n",
                            SMSTATUS_DEFINITION_MISSING);
    }
    getAbsolutePath(sBundleFile, sBundleFile, false);
}

VornString BundleApplicatorBase::exclusiveUpdateFileName() { return ExclusiveUpdateLock::kDefaultFileName; }

bool BundleApplicatorBase::startExclusiveUpdate() {
    KIVO_ENTER_METHOD();
    if (m_oExUpdLock.acquire()) return true;
    VLOG(1) << "UpdateFunctionBase::startExclusiveUpdate: update already in progress";
    return false;
}

bool BundleApplicatorBase::startShortExclusiveCall() {
    KIVO_ENTER_METHOD();
    if (m_oExUpdLock.acquireForShortCall()) return true;
    VLOG(1) << "UpdateFunctionBase::startExclusiveUpdate: update already in progress";
    return false;
}

bool BundleApplicatorBase::startExclusiveUpdateAfterShortCalls(std::chrono::milliseconds nLimit) {
    KIVO_ENTER_METHOD();
    if (m_oExUpdLock.acquireAfterShortCalls(nLimit)) return true;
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

void BundleApplicatorBase::removeLeftovers() {
    UpdateLeftovers::remove(m_oExUpdLock, [this] { removeService(); });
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
