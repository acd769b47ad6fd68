/*
 * Keeps the update log as a libxml2 tree in memory and edits it in place. init() builds a fresh
 * tree; after that the readers and setters find their element by XPath on every call, so no node
 * pointer is kept between calls. A new element is held by an xmlTypeAutoPtr until xmlAddChild
 * makes the tree its owner, so it is not lost if a setter throws on the way. Writing copies,
 * ending an update, finding the bundle and building Package elements are handed to helper classes
 * that receive this object or its tree.
 */
#include "xmllog/BAXMLDoc.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "vocabulary/LogNames.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogField.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/BundleStartFiles.h"
#include "xmllog/ExtractionDirectory.h"
#include "xmllog/UpdateLogCopy.h"
#include "xmllog/UpdateLogEnding.h"
#include "xmllog/XMLAllocationFailure.h"
#include "xmllog/xmlTypeAutoPtr.h"

using namespace VornSupport;

namespace {

// A null node or an absent attribute is nothing to do, so the result of findFirstNode() can be
// passed unchecked. xmlRemoveProp() also frees the attribute.
void removeAttribute(xmlNodePtr oNode, const char* pszName) {
    if (oNode == nullptr) return;
    const xmlAttrPtr pAttribute = xmlHasProp(oNode, BAD_CAST pszName);
    if (pAttribute != nullptr) xmlRemoveProp(pAttribute);
}

}  // namespace

BAXMLDoc::BAXMLDoc() : UpdateLogSettings() {
    KIVO_ENTER_METHOD();
    init(false);
}

BAXMLDoc::BAXMLDoc(const VornString& sFileName, bool bLoad) : UpdateLogSettings(sFileName, bLoad) {
    KIVO_ENTER_METHOD();
    // With bLoad no fresh log is built, so a file that could not be parsed leaves document() null,
    // and setters that go through getFirstNode() throw until init() or a successful load()
    // supplies a tree.
    if (!bLoad) {
        init(false);
    }
}

BAXMLDoc::~BAXMLDoc() { KIVO_ENTER_METHOD(); }

void BAXMLDoc::init(bool bUpdate) {
    KIVO_ENTER_METHOD();
    // The old document goes first, so a throw further down leaves the object without a document
    // rather than with the previous log. The new tree belongs to oNewDoc until setDocument() takes
    // it, and a throw before that frees the partly built tree.
    setDocument(nullptr);
    xmlDocPtr pNewDoc = xmlNewDoc(BAD_CAST "1.0");
    if (pNewDoc == nullptr) throwXMLAllocationFailure("BAXMLDoc::init", "XML document");
    xmlTypeAutoPtr<xmlDocPtr> oNewDoc(pNewDoc, xmlFreeDoc);
    xmlNodePtr oRoot = xmlNewDocNode(pNewDoc, nullptr, UPDATE_LOG_ROOT_ELEMENT, nullptr);
    if (oRoot == nullptr) throwXMLAllocationFailure("BAXMLDoc::init", "XML document root node");
    xmlDocSetRootElement(pNewDoc, oRoot);

    xmlTypeAutoPtr<xmlNodePtr> oStatus =
        newXMLElement(pNewDoc, UPDATE_LOG_SMSTATUS, "BAXMLDoc::init", "SMStatus node");
    xmlNodePtr oText = xmlNewDocText(pNewDoc, BAD_CAST "Success");
    if (oText == nullptr) throwXMLAllocationFailure("BAXMLDoc::init", "SMStatus text node");
    xmlAddChild(oStatus, oText);
    setStringAttribute(oStatus, kivo_log::kResultAttribute, "0");

    // setDocDateTime() finds the root through the object's own document, so the new tree has to be
    // installed before that call.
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
    // gmtime_r() gives UTC, as the literal Z in the format says. tm_year counts from 1900 and
    // tm_mon from 0, so tm_year 100 and tm_mon 11 print as 2000-12. The precision in %4.4d and
    // %2.2d pads with zeros.
    gmtime_r(&nNow, &oUtc);
    char szDateTime[80] = {0};
    std::snprintf(szDateTime, sizeof szDateTime, "%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2dZ", oUtc.tm_year + 1900,
                  oUtc.tm_mon + 1, oUtc.tm_mday, oUtc.tm_hour, oUtc.tm_min, oUtc.tm_sec);
    setStringAttribute(getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH), kivo_log::kDateTimeAttribute, szDateTime);
}

int BAXMLDoc::SMStatus() const {
    KIVO_ENTER_METHOD();
    return getIntAttribute(UPDATE_LOG_SMSTATUS_XPATH, kivo_log::kResultAttribute);
}

void BAXMLDoc::SMStatus(int nSMStatus) {
    KIVO_ENTER_METHOD();
    // Looked up before anything else, so a log without SMStatus throws with nothing changed and no
    // log field assigned.
    xmlNodePtr oStatus = getFirstNode(UPDATE_LOG_SMSTATUS_XPATH);
    int nCode = nSMStatus;
    try {
        // The attribute test comes first so that autoReboot() is not asked when the setting is
        // absent. From here on nCode, not nSMStatus, is used, so the result, severity, message and
        // KIVO_STATUS field describe the same code: 3073 with reboot on is stored as 3082 with the
        // severity and text of 3082.
        if (hasAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "reboot") && autoReboot()) {
            if (nCode == SMSTATUS_REBOOT_REQUIRED) nCode = SMSTATUS_REBOOTING;
            if (nCode == SMSTATUS_RESUME_REQUIRED) nCode = SMSTATUS_RESUME_REBOOTING;
        }
    } catch (const VornException&) {
        VLOG(9) << "BAXMLDoc::SMStatus: no reboot setting, status |" << nCode << "| kept";
    }
    const int nSeverity = SMStatusSeverity(nCode);
    setIntAttribute(oStatus, kivo_log::kResultAttribute, nCode);
    VornLogField::assign("KIVO_STATUS", std::to_string(nCode));
    setIntAttribute(oStatus, "state", nSeverity);
    setIntAttribute(oStatus, "status", nSeverity);
    // Drops the text of the previous status; without this, the new text would be appended behind
    // the "Success" that init() wrote. Status 0 has an empty message and so leaves the element
    // without text.
    xmlNodeSetContent(oStatus, nullptr);
    const char* pszMessage = SMStatusString(nCode);
    if (*pszMessage != '\0') {
        xmlNodePtr oText = xmlNewDocText(m_oDoc, BAD_CAST pszMessage);
        if (oText == nullptr) throwXMLAllocationFailure("BAXMLDoc::SMStatus", "SMStatus text node");
        xmlAddChild(oStatus, oText);
    }
}

// SMStatusSeverity() casts the table's integer straight to c_Severity, which is right only while
// both number the severities alike. Changing one side alone stops the build here.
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

bool BAXMLDoc::stable() const {
    KIVO_ENTER_METHOD();
    if (!hasAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, kivo_log::kStableAttribute)) {
        VLOG(9) << "BAXMLDoc::stable: no stable attribute, returning true";
        return true;
    }
    try {
        return getBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, kivo_log::kStableAttribute);
    } catch (const std::exception& oError) {
        VLOG(9) << "BAXMLDoc::stable: no stable attribute, returning true: " << oError.what();
        return true;
    }
}

int BAXMLDoc::progressPercent() const {
    KIVO_ENTER_METHOD();
    xmlNodePtr oProgress = findFirstNode(UPDATE_LOG_PROGRESS_XPATH);
    // Absence means finished because the setter deletes the element for values above 99.
    if (oProgress == nullptr) {
        VLOG(9) << "BAXMLDoc::progressPercent: no Progress element, returning 100";
        return 100;
    }
    return getIntAttribute(oProgress, kivo_log::kValueAttribute);
}

int BAXMLDoc::rebootCount() const {
    KIVO_ENTER_METHOD();
    xmlNodePtr oCount = findFirstNode(UPDATE_LOG_REBOOTCOUNT_XPATH);
    // Unlike Progress, a missing element reads as 0, so after rebootCount(100) has removed it this
    // returns 0.
    if (oCount == nullptr) {
        VLOG(9) << "BAXMLDoc::rebootCount: no rebootCount element, returning 0";
        return 0;
    }
    return getIntAttribute(oCount, kivo_log::kRebootCountAttribute);
}

VornString BAXMLDoc::rebootBootId() const {
    KIVO_ENTER_METHOD();
    return textOrDefault(UPDATE_LOG_REBOOTCOUNT_XPATH, kivo_log::kBootIdAttribute);
}

void BAXMLDoc::stable(bool bValue) {
    KIVO_ENTER_METHOD();
    if (!bValue) {
        addBundleSettingsBundleNode();
        setBoolAttribute(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, kivo_log::kStableAttribute, false);
        return;
    }
    // Removing the attribute is enough, since stable() reads its absence as true. A missing Bundle
    // gives a null node, which removeAttribute() ignores.
    removeAttribute(findFirstNode(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH), kivo_log::kStableAttribute);
}

void BAXMLDoc::progressPercent(int n) {
    KIVO_ENTER_METHOD();
    xmlNodePtr oProgress = findFirstNode(UPDATE_LOG_PROGRESS_XPATH);
    // xmlFreeNode() does not detach a node, so it is unlinked first; otherwise the tree would keep
    // pointers to freed memory. A later call with 10 starts a new element at 0 and stores 10.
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
            newXMLElement(m_oDoc, UPDATE_LOG_PROGRESS, "BAXMLDoc::progressPercent", "Progress node");
        // The comparison below reads this value back, so a new element needs one. With 40 stored,
        // 30 is dropped and 60 is written; a negative n on a new element leaves 0.
        setIntAttribute(oNew, kivo_log::kValueAttribute, 0);
        oProgress = xmlAddChild(oRoot, oNew.release());
    }
    // Progress never goes backwards: a smaller value is ignored.
    if (n >= getIntAttribute(oProgress, kivo_log::kValueAttribute)) {
        setIntAttribute(oProgress, kivo_log::kValueAttribute, n);
    }
}

void BAXMLDoc::rebootCount(int n) {
    KIVO_ENTER_METHOD();
    xmlNodePtr oCount = findFirstNode(UPDATE_LOG_REBOOTCOUNT_XPATH);
    // Removing the element also drops the boot identifier, which is an attribute of the same
    // element. At 99 or below n is stored without a comparison, so the counter can go down as well
    // as up.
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
            newXMLElement(m_oDoc, UPDATE_LOG_REBOOTCOUNT, "BAXMLDoc::rebootCount", "rebootCount node");
        setIntAttribute(oNew, kivo_log::kRebootCountAttribute, 0);
        oCount = xmlAddChild(oRoot, oNew.release());
    }
    setIntAttribute(oCount, kivo_log::kRebootCountAttribute, n);
}

void BAXMLDoc::rebootBootId(const VornString& sBootId) {
    KIVO_ENTER_METHOD();
    // rebootCount(0) runs only when the element is missing, because on an existing one it would
    // overwrite the stored count.
    if (findFirstNode(UPDATE_LOG_REBOOTCOUNT_XPATH) == nullptr) rebootCount(0);
    setStringAttribute(getFirstNode(UPDATE_LOG_REBOOTCOUNT_XPATH), kivo_log::kBootIdAttribute, sBootId);
}

void BAXMLDoc::signedBundle(const SignedBundleFacts& oFacts) {
    KIVO_ENTER_METHOD();
    // The root is found before the old element is removed, so a log without a root throws
    // unchanged. Once the old element is gone, a throw while filling the new one leaves the log
    // with no SignedBundle.
    xmlNodePtr oRoot = getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH);
    if (xmlNodePtr oOld = findFirstNode(UPDATE_LOG_SIGNED_BUNDLE_XPATH)) {
        xmlUnlinkNode(oOld);
        xmlFreeNode(oOld);
    }
    xmlTypeAutoPtr<xmlNodePtr> oNode =
        newXMLElement(m_oDoc, UPDATE_LOG_SIGNED_BUNDLE, "BAXMLDoc::signedBundle", "SignedBundle node");
    setStringAttribute(oNode, kivo_log::kIdentityAttribute, oFacts.sIdentity);
    setStringAttribute(oNode, kivo_log::kVersionAttribute, oFacts.sVersion);
    setStringAttribute(oNode, kivo_log::kSignerAttribute, oFacts.sSigner);
    if (!oFacts.sExpires.empty()) setStringAttribute(oNode, kivo_log::kExpiresAttribute, oFacts.sExpires);
    if (!oFacts.sAppliedVersion.empty())
        setStringAttribute(oNode, kivo_log::kAppliedVersionAttribute, oFacts.sAppliedVersion);
    xmlAddChild(oRoot, oNode.release());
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
    // The returned handle refers to this document and to an element inside it, so it must not be
    // used after the document is replaced or destroyed.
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
