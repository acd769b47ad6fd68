#include "bundle/BundleDefinition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bundle/CSMBIOSInventory.h"
#include "bundle/XPathElements.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

const char* const kPackageXPath = "/SoftwareBundle/Contents/Package";
const char* const kOperatingSystemXPath = "/SoftwareBundle/TargetOSes/OperatingSystem";
const char* const kModelXPath = "/SoftwareBundle/TargetSystems/Brand/Model";
// This system's operating-system code; a bundle applies when one of its codes contains it.
const char* const kOSCode = "LIN";

bool hasAttribute(xmlNodePtr pNode, const char* pszName) {
    return xmlHasProp(pNode, BAD_CAST pszName) != nullptr;
}

// The key of a Package element, and whether it came from releaseID.
VornString packageKey(xmlNodePtr pNode, bool& bFromReleaseID) {
    bFromReleaseID = hasAttribute(pNode, "releaseID");
    return BAAnyXMLDoc::getStringAttribute(pNode, bFromReleaseID ? "releaseID" : "path");
}

// Why a definition file gave no usable document; empty when it did. bUnreadable tells a file that
// could not be opened as a regular file from one that was read but not understood.
VornString definitionProblem(xmlDocPtr oDoc, const VornString& sFileName, bool& bUnreadable) {
    bUnreadable = false;
    if (oDoc == nullptr) {
        struct stat oStat {};
        if (::stat(sFileName.c_str(), &oStat) != 0) {
            bUnreadable = true;
            return "does not exist";
        }
        if (!S_ISREG(oStat.st_mode)) {
            bUnreadable = true;
            return "is not a regular file";
        }
        if (::access(sFileName.c_str(), R_OK) != 0) {
            bUnreadable = true;
            return "cannot be read";
        }
        return "is not well-formed XML (empty, truncated, malformed or nested too deeply)";
    }
    const xmlNodePtr pRoot = xmlDocGetRootElement(oDoc);
    if (pRoot == nullptr || !xmlStrEqual(pRoot->name, BAD_CAST "SoftwareBundle")) {
        return "has the root element |" +
               VornString(pRoot != nullptr ? reinterpret_cast<const char*>(pRoot->name) : "") +
               "|, not SoftwareBundle";
    }
    // A definition has no use for entities; declared ones can only serve to blow up its size.
    if ((oDoc->intSubset != nullptr && oDoc->intSubset->entities != nullptr) ||
        (oDoc->extSubset != nullptr && oDoc->extSubset->entities != nullptr)) {
        return "declares entities";
    }
    return VornString();
}

}  // namespace

BundleDefinition::BundleDefinition(const VornString& sBundleFileName)
    : BundleDefinition(sBundleFileName, SMBIOSSources()) {}

BundleDefinition::BundleDefinition(const VornString& sBundleFileName, const SMBIOSSources& oSources)
    : m_oBundleDoc(sBundleFileName, true), m_oSMBIOSSources(oSources) {
    KIVO_ENTER_METHOD();
    m_sProblem = definitionProblem(m_oBundleDoc.document(), m_oBundleDoc.fileName(), m_bUnreadable);
    if (!m_sProblem.empty()) {
        VLOG(2) << "BundleDefinition::BundleDefinition: |" << m_oBundleDoc.fileName() << "| " << m_sProblem;
        return;
    }
    const std::vector<xmlNodePtr> oPackages = selectElements(m_oBundleDoc.document(), kPackageXPath);
    m_oPackageList.reserve(oPackages.size());
    m_oPackageByKey.reserve(oPackages.size());
    m_oListedNodes.reserve(oPackages.size());
    for (xmlNodePtr pNode : oPackages) {
        bool bFromReleaseID = false;
        VornString sKey = packageKey(pNode, bFromReleaseID);
        VLOG(4) << "BundleDefinition::BundleDefinition: adding Package using "
                << (bFromReleaseID ? "releaseID" : "path") << " attribute: " << sKey;
        m_oListedNodes.push_back(m_oPackageByKey.emplace(sKey, pNode).first->second);
        m_oPackageList.push_back(std::move(sKey));
    }
}

bool BundleDefinition::findAttribute(const VornString& sID, const VornString& attribute,
                                     VornString& value) const {
    KIVO_ENTER_METHOD();
    value.clear();
    if (m_pLastNode == nullptr || sID != m_sLastKey) {
        if (m_nNextKey < m_oPackageList.size() && m_oPackageList[m_nNextKey] == sID) {
            m_pLastNode = m_oListedNodes[m_nNextKey++];
        } else {
            const auto oFound = m_oPackageByKey.find(sID);
            m_pLastNode = oFound != m_oPackageByKey.end() ? oFound->second : nullptr;
        }
        m_sLastKey = sID;
    }
    if (m_pLastNode != nullptr) {
        const xmlNodePtr pNode = m_pLastNode;
        const bool bPresent = hasAttribute(pNode, attribute.c_str());
        if (bPresent) value = BAAnyXMLDoc::getStringAttribute(pNode, attribute);
        VLOG(4) << "BundleDefinition::findAttribute: node found for ID: " << sID << ", attribute = |"
                << attribute << "|, value = |" << value << "|";
        return bPresent;
    }
    VLOG(1) << "BundleDefinition::findAttribute: package NOT found for ID: " << sID;
    throw VornException("BundleDefinition::findAttribute: ID not found in bundle", SMSTATUS_PACKAGE_MISSING);
}

bool BundleDefinition::hasReleaseID(const VornString& sID) const {
    KIVO_ENTER_METHOD();
    VornString sValue;
    if (findAttribute(sID, "releaseID", sValue) && !sValue.empty()) {
        VLOG(4) << "BundleDefinition::hasReleaseID: match found for ID: " << sID << ", releaseId: |" << sValue
                << "|";
        return true;
    }
    VLOG(4) << "BundleDefinition::hasReleaseID: releaseId not found for ID: " << sID;
    return false;
}

// The getters log "<method>: match found for ID: <id>, <label>: |<value>|" at level 4, or
// "<method>: <missing> NOT found for ID: <id>" at nMissingLevel.
VornString BundleDefinition::attributeOf(std::string_view sMethod, const VornString& sID,
                                         const char* pszAttribute, const char* pszLabel,
                                         const char* pszMissing, int nMissingLevel) const {
    VornString sValue;
    if (findAttribute(sID, pszAttribute, sValue)) {
        VLOG(4) << sMethod << ": match found for ID: " << sID << ", " << pszLabel << ": |" << sValue << "|";
    } else {
        VLOG(nMissingLevel) << sMethod << ": " << pszMissing << " NOT found for ID: " << sID;
    }
    return sValue;
}

VornString BundleDefinition::packageName(const VornString& sID) const {
    KIVO_ENTER_METHOD();
    return attributeOf(KIVO_METHOD_NAME, sID, "path", "path", "packageName", VornLogging::cWarning);
}

VornString BundleDefinition::packageType(const VornString& sID) const {
    KIVO_ENTER_METHOD();
    return attributeOf(KIVO_METHOD_NAME, sID, "packageType", "packageType", "packageType",
                       VornLogging::cVerbose);
}

VornString BundleDefinition::pkgInstParms(const VornString& sID) const {
    KIVO_ENTER_METHOD();
    return attributeOf(KIVO_METHOD_NAME, sID, "installparams", "pkgInstParms", "installparams",
                       VornLogging::cVerbose);
}

VornString BundleDefinition::pkgUpdateOnly(const VornString& sID) const {
    KIVO_ENTER_METHOD();
    return attributeOf(KIVO_METHOD_NAME, sID, "updateonly", "pkgUpdateOnly", "updateonly",
                       VornLogging::cVerbose);
}

bool BundleDefinition::validOS() const {
    KIVO_ENTER_METHOD();
    const std::vector<xmlNodePtr> oNodes = selectElements(m_oBundleDoc.document(), kOperatingSystemXPath);
    if (oNodes.empty()) {
        VLOG(9) << "BundleDefinition::validOS: no OS defined in bundle, assuming OS is valid";
        return true;
    }
    VLOG(9) << "BundleDefinition::validOS: OS name=" << kOSCode;
    for (xmlNodePtr pNode : oNodes) {
        const VornString sCode = BAAnyXMLDoc::getStringAttribute(pNode, "osCode");
        VLOG(9) << "BundleDefinition::validOS: supported OS=" << sCode;
        if (sCode.find(kOSCode) != VornString::npos) {
            VLOG(4) << "BundleDefinition::validOS: match found for: " << sCode;
            return true;
        }
    }
    VLOG(9) << "BundleDefinition::validOS: no matching OS found";
    return false;
}

bool BundleDefinition::validSystem() const {
    KIVO_ENTER_METHOD();
    const std::vector<xmlNodePtr> oNodes = selectElements(m_oBundleDoc.document(), kModelXPath);
    if (oNodes.empty()) {
        VLOG(9) << "BundleDefinition::validSystem: no systems defined in bundle, assuming system is valid";
        return true;
    }
    unsigned long nSystemId = 0;
    {
        CSMBIOSInventory oInventory(m_oSMBIOSSources);
        oInventory.Initialize();
        nSystemId = oInventory.GetSystemIDInteger();
        char szHex[10] = {0};
        std::snprintf(szHex, sizeof szHex, "%lX", nSystemId);
        VLOG(9) << "BundleDefinition::validSystem: system id=" << nSystemId << " (0x" << szHex << ")"
                << " - SMBIOS version - " << oInventory.GetSMBIOSVersion();
        oInventory.FreeRawBIOSTable();
    }
    for (xmlNodePtr pNode : oNodes) {
        const VornString sSystemId = BAAnyXMLDoc::getStringAttribute(pNode, "systemID");
        const unsigned long nListed = std::strtoul(sSystemId.c_str(), nullptr, 16);
        VLOG(9) << "BundleDefinition::validSystem: supported system=" << nListed;
        if (nListed == nSystemId) {
            VLOG(4) << "BundleDefinition::validSystem: match found for: " << nListed;
            return true;
        }
    }
    VLOG(9) << "BundleDefinition::validSystem: no matching system found";
    return false;
}
