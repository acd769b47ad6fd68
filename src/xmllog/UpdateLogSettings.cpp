#include "xmllog/UpdateLogSettings.h"

#include <exception>

#include "vocabulary/LogNames.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/XMLAllocationFailure.h"

using namespace VornSupport;

namespace {}  // namespace

UpdateLogSettings::UpdateLogSettings() = default;

UpdateLogSettings::UpdateLogSettings(const VornString& sFileName, bool bLoad)
    : BAAnyXMLDoc(sFileName, bLoad) {}

UpdateLogSettings::~UpdateLogSettings() = default;

xmlNodePtr UpdateLogSettings::rootNode() const {
    return m_oDoc != nullptr ? xmlDocGetRootElement(m_oDoc) : nullptr;
}

bool UpdateLogSettings::autoReboot() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "reboot");
}

bool UpdateLogSettings::force() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "force");
}

bool UpdateLogSettings::ignore() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "ignore");
}

bool UpdateLogSettings::clearpackage() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "clearpackage");
}

bool UpdateLogSettings::notify() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "notify");
}

bool UpdateLogSettings::continueOnFailure() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "continueOnFailure");
}

bool UpdateLogSettings::updateonly() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "updateonly");
}

bool UpdateLogSettings::preinstallenv() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "preInstallEnv");
}

bool UpdateLogSettings::systemSupported() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_VALIDATION_XPATH, kivo_log::kSystemSupportedAttribute);
}

bool UpdateLogSettings::OSSupported() const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(UPDATE_LOG_VALIDATION_XPATH, kivo_log::kOsSupportedAttribute);
}

VornString UpdateLogSettings::bundlePath() const {
    KIVO_ENTER_METHOD();
    return getStringAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, kivo_log::kBundlePathAttribute);
}

// An optional attribute that is absent is no error: readers look for it first, so that the
// attribute reader writes no error record.
bool UpdateLogSettings::hasAttribute(const char* pszXPath, const char* pszName) const {
    const xmlNodePtr oNode = findFirstNode(pszXPath);
    return oNode != nullptr && xmlHasProp(oNode, BAD_CAST pszName) != nullptr;
}

VornString UpdateLogSettings::textOrDefault(const char* pszXPath, const char* pszName) const {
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

VornString UpdateLogSettings::updateId() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_ROOT_ELEMENT_XPATH, kivo_log::kUpdateIdAttribute);
}

VornString UpdateLogSettings::installParams() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_ROOT_ELEMENT_XPATH, kivo_log::kInstallParamsAttribute);
}

VornString UpdateLogSettings::logTarget() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_XPATH, kivo_log::kLogTargetAttribute);
}

VornString UpdateLogSettings::bundleName() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "bundle");
}

VornString UpdateLogSettings::relocationFile() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "relocation");
}

VornString UpdateLogSettings::UserInfo() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "userinfo");
}

VornString UpdateLogSettings::bundlePackage() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH, kivo_log::kBundlePackageAttribute);
}

void UpdateLogSettings::updateId(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    setStringAttribute(rootNode(), kivo_log::kUpdateIdAttribute, sValue);
}

void UpdateLogSettings::installParams(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    setStringAttribute(rootNode(), kivo_log::kInstallParamsAttribute, sValue);
}

void UpdateLogSettings::autoReboot(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("reboot", bValue);
}

bool UpdateLogSettings::optionalFlag(const char* pszName) const {
    const xmlNodePtr pSettings = findFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH);
    return pSettings != nullptr && xmlHasProp(pSettings, BAD_CAST pszName) != nullptr &&
           getBoolAttribute(pSettings, pszName);
}

void UpdateLogSettings::optionalFlag(const char* pszName, bool bValue) {
    if (bValue || optionalFlag(pszName)) setBundleSettingsFlag(pszName, bValue);
}

bool UpdateLogSettings::requireSigned() const { return optionalFlag("require-signed"); }

void UpdateLogSettings::requireSigned(bool bValue) {
    KIVO_ENTER_METHOD();
    optionalFlag("require-signed", bValue);
}

bool UpdateLogSettings::allowOlder() const { return optionalFlag("allow-older"); }

void UpdateLogSettings::allowOlder(bool bValue) {
    KIVO_ENTER_METHOD();
    optionalFlag("allow-older", bValue);
}

void UpdateLogSettings::force(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("force", bValue);
}

void UpdateLogSettings::clearpackage(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("clearpackage", bValue);
}

void UpdateLogSettings::notify(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("notify", bValue);
}

void UpdateLogSettings::ignore(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("ignore", bValue);
}

void UpdateLogSettings::continueOnFailure(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("continueOnFailure", bValue);
}

void UpdateLogSettings::preinstallenv(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("preInstallEnv", bValue);
}

void UpdateLogSettings::updateonly(bool bValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsFlag("updateonly", bValue);
}

void UpdateLogSettings::logTarget(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsText(kivo_log::kLogTargetAttribute, sValue);
}

void UpdateLogSettings::bundlePath(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    setBundleSettingsText("bundle-path", sValue);
}

void UpdateLogSettings::bundleName(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    addBundleSettingsBundleNode();
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "bundle", sValue);
}

void UpdateLogSettings::relocationFile(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    addBundleSettingsBundleNode();
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "relocation", sValue);
}

void UpdateLogSettings::UserInfo(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    addBundleSettingsBundleNode();
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, "userinfo", sValue);
}

void UpdateLogSettings::bundlePackage(const VornString& sValue) {
    KIVO_ENTER_METHOD();
    addBundleSettingsNode();
    if (findFirstNode(UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH) == nullptr) {
        xmlNodePtr oSettings = getFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH);
        xmlTypeAutoPtr<xmlNodePtr> oPackage =
            newXMLElement(m_oDoc, UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE, "BAXMLDoc::bundlePackage",
                          "BundleSettings/BundlePackage node");
        xmlAddChild(oSettings, oPackage.release());
    }
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH, kivo_log::kBundlePackageAttribute,
                       sValue);
}

void UpdateLogSettings::systemSupported(bool bValue) {
    KIVO_ENTER_METHOD();
    addValidationNode();
    setBoolAttribute(UPDATE_LOG_VALIDATION_XPATH, kivo_log::kSystemSupportedAttribute, bValue);
}

void UpdateLogSettings::OSSupported(bool bValue) {
    KIVO_ENTER_METHOD();
    addValidationNode();
    setBoolAttribute(UPDATE_LOG_VALIDATION_XPATH, kivo_log::kOsSupportedAttribute, bValue);
}

void UpdateLogSettings::setBundleSettingsFlag(const char* pszName, bool bValue) {
    addBundleSettingsNode();
    setBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, pszName, bValue);
}

void UpdateLogSettings::setBundleSettingsText(const char* pszName, const VornString& sValue) {
    addBundleSettingsNode();
    setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, pszName, sValue);
}

void UpdateLogSettings::addValidationNode() {
    KIVO_ENTER_METHOD();
    if (findFirstNode(UPDATE_LOG_VALIDATION_XPATH) != nullptr) {
        VLOG(9) << "BAXMLDoc::addValidationNode: found Validation node";
        return;
    }
    xmlNodePtr oRoot = getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH);
    xmlTypeAutoPtr<xmlNodePtr> oValidation =
        newXMLElement(m_oDoc, UPDATE_LOG_VALIDATION, "BAXMLDoc::addValidationNode", "Validation node");
    setBoolAttribute(oValidation, kivo_log::kSystemSupportedAttribute, false);
    setBoolAttribute(oValidation, kivo_log::kOsSupportedAttribute, false);
    xmlAddChild(oRoot, oValidation.release());
}

void UpdateLogSettings::addBundleSettingsNode() {
    KIVO_ENTER_METHOD();
    if (findFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH) != nullptr) {
        return;
    }
    xmlNodePtr oRoot = getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH);
    xmlTypeAutoPtr<xmlNodePtr> oSettings = newXMLElement(
        m_oDoc, UPDATE_LOG_BUNDLESETTINGS, "BAXMLDoc::addBundleSettingsNode", "BundleSettings node");
    setStringAttribute(oSettings, kivo_log::kBundlePathAttribute, "");
    xmlAddChild(oRoot, oSettings.release());
}

void UpdateLogSettings::addBundleSettingsBundleNode() {
    KIVO_ENTER_METHOD();
    addBundleSettingsNode();
    if (findFirstNode(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH) != nullptr) {
        return;
    }
    xmlNodePtr oSettings = getFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH);
    xmlTypeAutoPtr<xmlNodePtr> oBundle = newXMLElement(
        m_oDoc, UPDATE_LOG_BUNDLESETTINGS_BUNDLE, "BAXMLDoc::addBundleSettingsBundleNode", "Bundle node");
    xmlTypeAutoPtr<xmlNodePtr> oUser = newXMLElement(
        m_oDoc, UPDATE_LOG_BUNDLESETTINGS_USER, "BAXMLDoc::addBundleSettingsBundleNode", "UserInfo node");
    xmlAddChild(oSettings, oBundle.release());
    xmlAddChild(oSettings, oUser.release());
}
