#include "xmllog/BAXMLDoc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogField.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/BundleStartFiles.h"
#include "xmllog/ExtractionDirectory.h"
#include "xmllog/UpdateLogCopy.h"
#include "xmllog/UpdateLogEnding.h"
#include "xmllog/XMLAllocationFailure.h"
#include "xmllog/xmlTypeAutoPtr.h"

using namespace VornSupport;

namespace {

const char kUpdateId[] = "update-id";
const char kInstallParams[] = "install-params";
const char kDateTime[] = "dateTime";
const char kResult[] = "result";
const char kLogTarget[] = "log-target";
const char kBootId[] = "boot-id";
const char kStable[] = "stable";
const char kValue[] = "value";

// A new element for oDoc, not yet linked; freed by the holder unless released.
xmlTypeAutoPtr<xmlNodePtr> newElement(xmlDocPtr oDoc, const xmlChar* pszName, const char* pszMethod,
                                      const char* pszWhat) {
    xmlNodePtr oNode = xmlNewDocNode(oDoc, nullptr, pszName, nullptr);
    if (oNode == nullptr) throwXMLAllocationFailure(pszMethod, pszWhat);
    return xmlTypeAutoPtr<xmlNodePtr>(oNode, xmlFreeNode);
}

void removeAttribute(xmlNodePtr oNode, const char* pszName) {
    if (oNode == nullptr) return;
    const xmlAttrPtr pAttribute = xmlHasProp(oNode, BAD_CAST pszName);
    if (pAttribute != nullptr) xmlRemoveProp(pAttribute);
}

}  // namespace

BAXMLDoc::BAXMLDoc() : BAAnyXMLDoc() {
    KIVO_ENTER_METHOD();
    init(false);
}

BAXMLDoc::BAXMLDoc(const VornString& sFileName, bool bLoad) : BAAnyXMLDoc(sFileName, bLoad) {
    KIVO_ENTER_METHOD();
    if (!bLoad) {
        init(false);
    }
}

BAXMLDoc::~BAXMLDoc() { KIVO_ENTER_METHOD(); }

void BAXMLDoc::init(bool bUpdate) {
    KIVO_ENTER_METHOD();
    setDocument(nullptr);
    xmlDocPtr pNewDoc = xmlNewDoc(BAD_CAST "1.0");
    if (pNewDoc == nullptr) throwXMLAllocationFailure("BAXMLDoc::init", "XML document");
    xmlTypeAutoPtr<xmlDocPtr> oNewDoc(pNewDoc, xmlFreeDoc);
    xmlNodePtr oRoot = xmlNewDocNode(pNewDoc, nullptr, UPDATE_LOG_ROOT_ELEMENT, nullptr);
    if (oRoot == nullptr) throwXMLAllocationFailure("BAXMLDoc::init", "XML document root node");
    xmlDocSetRootElement(pNewDoc, oRoot);

    xmlTypeAutoPtr<xmlNodePtr> oStatus =
        newElement(pNewDoc, UPDATE_LOG_SMSTATUS, "BAXMLDoc::init", "SMStatus node");
    xmlNodePtr oText = xmlNewDocText(pNewDoc, BAD_CAST "Success");
    if (oText == nullptr) throwXMLAllocationFailure("BAXMLDoc::init", "SMStatus text node");
    xmlAddChild(oStatus, oText);
    setStringAttribute(oStatus, kResult, "0");

    setDocument(oNewDoc.release());
    setDocDateTime();
    xmlAddChild(oRoot, oStatus.release());

    if (bUpdate) {
        addValidationNode();
        addBundleSettingsNode();
        autoReboot(false);
        force(false);
        ignore(false);
        clearpackage(false);
        notify(false);
    }
}

void BAXMLDoc::setDocDateTime() {
    KIVO_ENTER_METHOD();
    const time_t nNow = time(nullptr);
    struct tm oUtc {};
    gmtime_r(&nNow, &oUtc);
    char szDateTime[80] = {0};
    std::snprintf(szDateTime, sizeof szDateTime, "%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2dZ", oUtc.tm_year + 1900,
                  oUtc.tm_mon + 1, oUtc.tm_mday, oUtc.tm_hour, oUtc.tm_min, oUtc.tm_sec);
    setStringAttribute(getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH), kDateTime, szDateTime);
}

xmlNodePtr BAXMLDoc::rootNode() const { return m_oDoc != nullptr ? xmlDocGetRootElement(m_oDoc) : nullptr; }

int BAXMLDoc::SMStatus() const {
    KIVO_ENTER_METHOD();
    return getIntAttribute(UPDATE_LOG_SMSTATUS_XPATH, kResult);
}

void BAXMLDoc::SMStatus(int nSMStatus) {
    KIVO_ENTER_METHOD();
    xmlNodePtr oStatus = getFirstNode(UPDATE_LOG_SMSTATUS_XPATH);
    int nCode = nSMStatus;
    try {
        if (hasAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "reboot") && autoReboot()) {
            if (nCode == SMSTATUS_REBOOT_REQUIRED) nCode = SMSTATUS_REBOOTING;
            if (nCode == SMSTATUS_RESUME_REQUIRED) nCode = SMSTATUS_RESUME_REBOOTING;
        }
    } catch (const VornException&) {
        VLOG(9) << "BAXMLDoc::SMStatus: no reboot setting, status |" << nCode << "| kept";
    }
    const int nSeverity = SMStatusSeverity(nCode);
    setIntAttribute(oStatus, kResult, nCode);
    VornLogField::assign("KIVO_STATUS", std::to_string(nCode));
    setIntAttribute(oStatus, "state", nSeverity);
    setIntAttribute(oStatus, "status", nSeverity);
    xmlNodeSetContent(oStatus, nullptr);
    const char* pszMessage = SMStatusString(nCode);
    if (*pszMessage != '\0') {
        xmlNodePtr oText = xmlNewDocText(m_oDoc, BAD_CAST pszMessage);
        if (oText == nullptr) throwXMLAllocationFailure("BAXMLDoc::SMStatus", "SMStatus text node");
        xmlAddChild(oStatus, oText);
    }
}

static_assert(BAXMLDoc::cOther == smstatus_detail::kOther &&
                  BAXMLDoc::cUnknown == smstatus_detail::kUnknown && BAXMLDoc::cOK == smstatus_detail::kOK &&
                  BAXMLDoc::cNonCritical == smstatus_detail::kNonCritical &&
                  BAXMLDoc::cCritical == smstatus_detail::kCritical &&
                  BAXMLDoc::cNonRecoverable == smstatus_detail::kNonRecoverable,
              "the status table numbers severities as c_Severity does");

const char* BAXMLDoc::SMStatusString(int nSMStatus) {
    const SMStatusInfo* pEntry = findSMStatus(nSMStatus);
    return pEntry != nullptr ? pEntry->pszMessage : "Unknown status";
}

BAXMLDoc::c_Severity BAXMLDoc::SMStatusSeverity(int nSMStatus) {
    const SMStatusInfo* pEntry = findSMStatus(nSMStatus);
    return pEntry != nullptr ? static_cast<c_Severity>(pEntry->nSeverity) : cUnknown;
}

bool BAXMLDoc::autoReboot() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "reboot");
}

bool BAXMLDoc::force() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "force");
}

bool BAXMLDoc::ignore() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "ignore");
}

bool BAXMLDoc::clearpackage() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "clearpackage");
}

bool BAXMLDoc::notify() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "notify");
}

bool BAXMLDoc::continueOnFailure() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "continueOnFailure");
}

bool BAXMLDoc::updateonly() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "updateonly");
}

bool BAXMLDoc::preinstallenv() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "preInstallEnv");
}

bool BAXMLDoc::systemSupported() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_VALIDATION_XPATH, "system-supported");
}

bool BAXMLDoc::OSSupported() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_VALIDATION_XPATH, "os-supported");
}

VornString BAXMLDoc::bundlePath() const {
    KIVO_ENTER_METHOD();
    return getStringAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "bundle-path");
}

// An optional attribute that is absent is no error: readers look for it first, so that the
// attribute reader writes no error record.
bool BAXMLDoc::hasAttribute(const char* pszXPath, const char* pszName) const {
    const xmlNodePtr oNode = findFirstNode(pszXPath);
    return oNode != nullptr && xmlHasProp(oNode, BAD_CAST pszName) != nullptr;
}

VornString BAXMLDoc::textOrDefault(const char* pszXPath, const char* pszName) const {
    try {
        if (!hasAttribute(pszXPath, pszName)) {
            VLOG(9) << "BAXMLDoc: no |" << pszName << "| at |" << pszXPath << "|, using \"\"";
            return VornString();
        }
        return getStringAttribute(pszXPath, pszName);
    } catch (const std::exception& oError) {
        VLOG(9) << "BAXMLDoc: no |" << pszName << "| at |" << pszXPath << "|, using \"\": " << oError.what();
        return VornString();
    }
}

VornString BAXMLDoc::updateId() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_ROOT_ELEMENT_XPATH, kUpdateId);
}

VornString BAXMLDoc::installParams() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_ROOT_ELEMENT_XPATH, kInstallParams);
}

VornString BAXMLDoc::logTarget() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_XPATH, kLogTarget);
}

VornString BAXMLDoc::bundleName() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "bundle");
}

VornString BAXMLDoc::relocationFile() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "relocation");
}

VornString BAXMLDoc::UserInfo() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "userinfo");
}

VornString BAXMLDoc::bundlePackage() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH, "bundle-package");
}

bool BAXMLDoc::stable() const {
    KIVO_ENTER_METHOD();
    if (!hasAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, kStable)) {
        VLOG(9) << "BAXMLDoc::stable: no stable attribute, returning true";
        return true;
    }
    try {
        return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, kStable);
    } catch (const std::exception& oError) {
        VLOG(9) << "BAXMLDoc::stable: no stable attribute, returning true: " << oError.what();
        return true;
    }
}

int BAXMLDoc::progressPercent() const {
    KIVO_ENTER_METHOD();
    xmlNodePtr oProgress = findFirstNode(UPDATE_LOG_PROGRESS_XPATH);
    if (oProgress == nullptr) {
        VLOG(9) << "BAXMLDoc::progressPercent: no Progress element, returning 100";
        return 100;
    }
    return getIntAttribute(oProgress, kValue);
}

int BAXMLDoc::rebootCount() const {
    KIVO_ENTER_METHOD();
    xmlNodePtr oCount = findFirstNode(UPDATE_LOG_REBOOTCOUNT_XPATH);
    if (oCount == nullptr) {
        VLOG(9) << "BAXMLDoc::rebootCount: no rebootCount element, returning 0";
        return 0;
    }
    return getIntAttribute(oCount, "rebootCount");
}

VornString BAXMLDoc::rebootBootId() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_REBOOTCOUNT_XPATH, kBootId);
}

void BAXMLDoc::updateId(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    setStringAttribute(rootNode(), kUpdateId, sValue);
}

void BAXMLDoc::installParams(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    setStringAttribute(rootNode(), kInstallParams, sValue);
}

void BAXMLDoc::autoReboot(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("reboot", bValue);
}

bool BAXMLDoc::requireSigned() const {
    const xmlNodePtr pSettings = findFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH);
    return pSettings != nullptr && xmlHasProp(pSettings, BAD_CAST "require-signed") != nullptr &&
           getBoolAttribute(pSettings, "require-signed");
}

void BAXMLDoc::requireSigned(bool bValue) {
    KIVO_ENTER_METHOD();
    if (bValue || requireSigned()) setBundleSettingsFlag("require-signed", bValue);
}

void BAXMLDoc::force(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("force", bValue);
}

void BAXMLDoc::clearpackage(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("clearpackage", bValue);
}

void BAXMLDoc::notify(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("notify", bValue);
}

void BAXMLDoc::ignore(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("ignore", bValue);
}

void BAXMLDoc::continueOnFailure(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("continueOnFailure", bValue);
}

void BAXMLDoc::preinstallenv(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("preInstallEnv", bValue);
}

void BAXMLDoc::updateonly(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("updateonly", bValue);
}

void BAXMLDoc::logTarget(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsText(kLogTarget, sValue);
}

void BAXMLDoc::bundlePath(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsText("bundle-path", sValue);
}

void BAXMLDoc::bundleName(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    addBundleSettingsBundleNode();
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "bundle", sValue);
}

void BAXMLDoc::relocationFile(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    addBundleSettingsBundleNode();
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "relocation", sValue);
}

void BAXMLDoc::UserInfo(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    addBundleSettingsBundleNode();
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "userinfo", sValue);
}

void BAXMLDoc::bundlePackage(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    addBundleSettingsNode();
    if (findFirstNode(UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH) == nullptr) {
        xmlNodePtr oSettings = getFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH);
        xmlTypeAutoPtr<xmlNodePtr> oPackage =
            newElement(m_oDoc, UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE, "BAXMLDoc::bundlePackage",
                       "BundleSettings/BundlePackage node");
        xmlAddChild(oSettings, oPackage.release());
    }
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH, "bundle-package", sValue);
}

void BAXMLDoc::systemSupported(bool bValue) {
    KIVO_ENTER_METHOD();
    addValidationNode();
    setBoolAttribute(UPDATE_LOG_VALIDATION_XPATH, "system-supported", bValue);
}

void BAXMLDoc::OSSupported(bool bValue) {
    KIVO_ENTER_METHOD();
    addValidationNode();
    setBoolAttribute(UPDATE_LOG_VALIDATION_XPATH, "os-supported", bValue);
}

void BAXMLDoc::stable(bool bValue) {
    KIVO_ENTER_METHOD();
    if (!bValue) {
        addBundleSettingsBundleNode();
        setBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, kStable, false);
        return;
    }
    removeAttribute(findFirstNode(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH), kStable);
}

void BAXMLDoc::progressPercent(int n) {
    KIVO_ENTER_METHOD();
    xmlNodePtr oProgress = findFirstNode(UPDATE_LOG_PROGRESS_XPATH);
    if (n > 99) {
        // No Progress element reads as 100 % done.
        if (oProgress != nullptr) {
            xmlUnlinkNode(oProgress);
            xmlFreeNode(oProgress);
        }
        return;
    }
    if (oProgress == nullptr) {
        xmlNodePtr oRoot = getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH);
        xmlTypeAutoPtr<xmlNodePtr> oNew =
            newElement(m_oDoc, UPDATE_LOG_PROGRESS, "BAXMLDoc::progressPercent", "Progress node");
        setIntAttribute(oNew, kValue, 0);
        oProgress = xmlAddChild(oRoot, oNew.release());
    }
    // Progress never goes backwards: a smaller value is ignored.
    if (n >= getIntAttribute(oProgress, kValue)) {
        setIntAttribute(oProgress, kValue, n);
    }
}

void BAXMLDoc::rebootCount(int n) {
    KIVO_ENTER_METHOD();
    xmlNodePtr oCount = findFirstNode(UPDATE_LOG_REBOOTCOUNT_XPATH);
    if (n > 99) {
        if (oCount != nullptr) {
            xmlUnlinkNode(oCount);
            xmlFreeNode(oCount);
        }
        return;
    }
    if (oCount == nullptr) {
        xmlNodePtr oRoot = getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH);
        xmlTypeAutoPtr<xmlNodePtr> oNew =
            newElement(m_oDoc, UPDATE_LOG_REBOOTCOUNT, "BAXMLDoc::rebootCount", "rebootCount node");
        setIntAttribute(oNew, "rebootCount", 0);
        oCount = xmlAddChild(oRoot, oNew.release());
    }
    setIntAttribute(oCount, "rebootCount", n);
}

void BAXMLDoc::rebootBootId(const VornString& sBootId) {
    KIVO_ENTER_METHOD();
    if (findFirstNode(UPDATE_LOG_REBOOTCOUNT_XPATH) == nullptr) rebootCount(0);
    setStringAttribute(getFirstNode(UPDATE_LOG_REBOOTCOUNT_XPATH), kBootId, sBootId);
}

void BAXMLDoc::setBundleSettingsFlag(const char* pszName, bool bValue) {
    addBundleSettingsNode();
    setBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, pszName, bValue);
}

void BAXMLDoc::setBundleSettingsText(const char* pszName, const VornString& sValue) {
    addBundleSettingsNode();
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, pszName, sValue);
}

void BAXMLDoc::addValidationNode() {
    KIVO_ENTER_METHOD();
    if (findFirstNode(UPDATE_LOG_VALIDATION_XPATH) != nullptr) {
        VLOG(9) << "BAXMLDoc::addValidationNode: found Validation node";
        return;
    }
    xmlNodePtr oRoot = getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH);
    xmlTypeAutoPtr<xmlNodePtr> oValidation =
        newElement(m_oDoc, UPDATE_LOG_VALIDATION, "BAXMLDoc::addValidationNode", "Validation node");
    setBoolAttribute(oValidation, "system-supported", false);
    setBoolAttribute(oValidation, "os-supported", false);
    xmlAddChild(oRoot, oValidation.release());
}

void BAXMLDoc::addBundleSettingsNode() {
    KIVO_ENTER_METHOD();
    if (findFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH) != nullptr) {
        return;
    }
    xmlNodePtr oRoot = getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH);
    xmlTypeAutoPtr<xmlNodePtr> oSettings = newElement(
        m_oDoc, UPDATE_LOG_BUNDLESETTINGS, "BAXMLDoc::addBundleSettingsNode", "BundleSettings node");
    setStringAttribute(oSettings, "bundle-path", "");
    xmlAddChild(oRoot, oSettings.release());
}

void BAXMLDoc::addBundleSettingsBundleNode() {
    KIVO_ENTER_METHOD();
    addBundleSettingsNode();
    if (findFirstNode(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH) != nullptr) {
        return;
    }
    xmlNodePtr oSettings = getFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH);
    xmlTypeAutoPtr<xmlNodePtr> oBundle = newElement(m_oDoc, UPDATE_LOG_BUNDLESETTINGS_BUNDLE,
                                                    "BAXMLDoc::addBundleSettingsBundleNode", "Bundle node");
    xmlTypeAutoPtr<xmlNodePtr> oUser = newElement(m_oDoc, UPDATE_LOG_BUNDLESETTINGS_USER,
                                                  "BAXMLDoc::addBundleSettingsBundleNode", "UserInfo node");
    xmlAddChild(oSettings, oBundle.release());
    xmlAddChild(oSettings, oUser.release());
}

void BAXMLDoc::saveCallerCopy() {
    const VornString sTarget = logTarget();
    if (!sTarget.empty()) static_cast<void>(saveTo(sTarget, false));
}

int BAXMLDoc::saveTo(const VornString& sFileName, bool bIncludeInternalAttributes) {
    KIVO_ENTER_METHOD();
    return UpdateLogCopy::save(m_oDoc, sFileName, bIncludeInternalAttributes);
}

VornString BAXMLDoc::dumpRoot(bool bIncludeInternalAttributes) const {
    KIVO_ENTER_METHOD();
    return UpdateLogCopy::dump(m_oDoc, bIncludeInternalAttributes);
}

bool BAXMLDoc::cleanup() {
    KIVO_ENTER_METHOD();
    return UpdateLogEnding::finish(*this);
}

void BAXMLDoc::removeTempFiles() {
    KIVO_ENTER_METHOD();
    ExtractionDirectory::remove(*this);
}

void BAXMLDoc::getBundleStartParameters(VornString& sBundlePath, VornString& sBundleName,
                                        VornString& sRelocName) const {
    KIVO_ENTER_METHOD();
    BundleStartFiles::find(*this, sBundlePath, sBundleName, sRelocName);
}

BAXMLPackageNodeAutoPtr BAXMLDoc::createPackage(const VornString& sReleaseID, const VornString& sPackage,
                                                const VornString& sCommandLine, const VornString& packageType,
                                                const VornString& pkgInstParms,
                                                baTristateBool pkgUpdateOnly) {
    KIVO_ENTER_METHOD();
    return BAXMLPackageNode::createInProgressPackage(*this, sReleaseID, sPackage, sCommandLine, packageType,
                                                     pkgInstParms, pkgUpdateOnly);
}

void BAXMLDoc::createMissingPackage(const VornString& sReleaseID, const VornString& sPackage,
                                    const VornString& packageType, const VornString& pkgInstParms,
                                    baTristateBool pkgUpdateOnly) {
    KIVO_ENTER_METHOD();
    BAXMLPackageNode::createMissingPackage(*this, sReleaseID, sPackage, packageType, pkgInstParms,
                                           pkgUpdateOnly);
}

void BAXMLDoc::createSkippedPackage(const VornString& sReleaseID, const VornString& sPackage,
                                    const VornString& packageType, const VornString& pkgInstParms,
                                    baTristateBool pkgUpdateOnly, const VornString& reason) {
    KIVO_ENTER_METHOD();
    BAXMLPackageNode::createSkippedPackage(*this, sReleaseID, sPackage, packageType, pkgInstParms,
                                           pkgUpdateOnly, reason);
}
