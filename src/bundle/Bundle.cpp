#include "bundle/Bundle.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "bundle/BundleDefinition.h"
#include "bundle/BundleManifest.h"
#include "bundle/BundleStatusFolder.h"
#include "bundle/RelocationDefinition.h"
#include "bundle/SigningPolicy.h"
#include "bundle/TrustStore.h"
#include "bundle/VerifiedBundleFiles.h"
#include "bundle/VersionFloor.h"
#include "bundle/XPathElements.h"
#include "package/BundlePackage.h"
#include "package/PackageKinds.h"
#include "sys/ConfigFile.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"
#include "vocabulary/PackageKinds.h"
#include "vocabulary/PackageResults.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLibrary.h"
#include "vornsupt/VornLogField.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornStringUtilities.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/BAXMLPackageNode.h"
#include "zetcs/zetcs.h"
#include "zetintf/zetintf.h"

using namespace VornSupport;

namespace {

// The host's command log records an update that ended as one of these commands.
constexpr uint32_t kCommandLogUpdateSucceeded = 6101;
constexpr uint32_t kCommandLogUpdateFailed = 3072;

// The log entry pNode records the package with this release identifier (none when empty) and path.
bool sameEntry(xmlNodePtr pNode, const VornString& sReleaseID, const VornString& sPath) {
    xmlChar* pPath = xmlGetProp(pNode, BAD_CAST "path");
    xmlChar* pReleaseID = xmlGetProp(pNode, BAD_CAST "releaseID");
    const bool bSame = pPath != nullptr && sPath == reinterpret_cast<const char*>(pPath) &&
                       sReleaseID == (pReleaseID != nullptr ? reinterpret_cast<const char*>(pReleaseID) : "");
    xmlFree(pPath);
    xmlFree(pReleaseID);
    return bSame;
}

// Signatures are checked when asked for in the log or by the administrator, and whenever the
// bundle carries a catalog.
bool signaturesChecked(const BAXMLDoc& oDoc, const SigningPolicy::Decision& oPolicy,
                       const VornString& sBundlePath) {
    return oDoc.requireSigned() || oPolicy.bRequired ||
           sys::fileExists(sys::joinPath(sBundlePath, VerifiedBundleFiles::kCatalogName));
}

// The last nCount characters, or the whole text when it is shorter.
VornString suffix(const VornString& sText, size_t nCount) {
    return sText.size() > nCount ? sText.substr(sText.size() - nCount) : sText;
}

// A package that asked to run again after the reboot and appears again later in the list is
// handled by that later entry.
bool runsAgainLater(const std::vector<std::unique_ptr<BundlePackage>>& oPackages, size_t nIndex) {
    const BundlePackage& oPackage = *oPackages[nIndex];
    if (oPackage.getState() != BundlePackage::eComplete ||
        oPackage.getStatus() != kPackageResultRunAgainAfterReboot)
        return false;
    for (size_t j = nIndex + 1; j < oPackages.size(); ++j) {
        if (oPackages[j]->getReleaseID() == oPackage.getReleaseID() &&
            oPackages[j]->getPackageAbsFileName() == oPackage.getPackageAbsFileName()) {
            return true;
        }
    }
    return false;
}

// The release id, or the file for a package without one.
VornString journalName(BundlePackage& oPackage) {
    return oPackage.getReleaseID().empty() ? oPackage.getPackageAbsFileName() : oPackage.getReleaseID();
}

}  // namespace

Bundle::Bundle(BAXMLDoc& oBundleStateDoc, bool bResume) : m_oDoc(oBundleStateDoc) {
    KIVO_ENTER_METHOD();
    VornString sBundlePath;
    VornString sBundleFileName;
    VornString sRelocationFile;
    m_oDoc.getBundleStartParameters(sBundlePath, sBundleFileName, sRelocationFile);
    m_sBundlePath = sBundlePath;
    VornString sDefinitionFile = sys::joinPath(sBundlePath, sBundleFileName);
    const SigningPolicy::Decision oPolicy = SigningPolicy::read();
    if (!oPolicy.bTrusted) refuseUntrustedPolicy(oPolicy.sProblem);
    if (signaturesChecked(m_oDoc, oPolicy, sBundlePath))
        checkSignatures(sBundlePath, sDefinitionFile, sRelocationFile);
    m_oBundleDefn = std::make_unique<BundleDefinition>(sDefinitionFile);
    // Packages that are not relocated lie in the bundle directory.
    m_oRelocDefn = std::make_unique<RelocationDefinition>(sRelocationFile, sBundlePath);

    if (bResume) {
        addResumedPackages(sBundleFileName);
    } else {
        addFreshPackages(sBundleFileName);
    }
}

void Bundle::checkSignatures(const VornString& sBundlePath, VornString& sDefinitionFile,
                             VornString& sRelocationFile) {
    VLOG(3) << "Bundle::Bundle: checking the signatures of the bundle in |" << sBundlePath << "|";
    m_oDoc.requireSigned(true);
    m_pVerified = std::make_unique<VerifiedBundleFiles>(sBundlePath, TrustStore());
    if (!m_pVerified->trusted()) {
        recordSignatureFailure(m_pVerified->manifestFile(), VornString(), m_pVerified->refusal());
        throw VornException("Bundle::Bundle: the bundle's manifest failed the signature check",
                            SMSTATUS_SIGNATURE_FAILED);
    }
    checkVersionFloor();
    // Definitions are read from the copies that were checked, never from the originals.
    sDefinitionFile = verifiedCopy(sDefinitionFile, VornString());
    if (!sRelocationFile.empty() && !sDefinitionFile.empty()) {
        sRelocationFile = verifiedCopy(sRelocationFile, VornString());
        if (sRelocationFile.empty()) sDefinitionFile.clear();
    }
    if (sDefinitionFile.empty()) {
        throw VornException("Bundle::Bundle: the bundle definition failed the signature check",
                            SMSTATUS_SIGNATURE_FAILED);
    }
}

void Bundle::checkVersionFloor() {
    const BundleManifest& oManifest = *m_pVerified->manifest();
    const VersionFloor oFloor;
    VornString sReason;
    if (!oFloor.usable()) {
        // A record that may have been tampered with must not be guessed at, even with allowolder.
        sReason =
            "the record of applied versions |" + oFloor.file() + "| cannot be trusted: " + oFloor.problem();
    } else if (const std::optional<uint64_t> oApplied = oFloor.highest(oManifest.identity());
               oApplied && oManifest.version() < *oApplied && !m_oDoc.allowOlder()) {
        sReason = "bundle " + oManifest.identity() + " version " + std::to_string(oManifest.version()) +
                  " is older than version " + std::to_string(*oApplied) +
                  ", applied before; allowolder=true applies it anyway";
    }
    if (sReason.empty()) return;
    recordSignatureFailure(m_pVerified->manifestFile(), VornString(), sReason);
    throw VornException("Bundle::Bundle: " + sReason, SMSTATUS_SIGNATURE_FAILED);
}

void Bundle::recordAppliedVersion(int nStatus) {
    // Only a bundle whose every package ran raises the floor; one waiting for a reboot to go on
    // raises it when the resume finishes.
    if (m_pVerified == nullptr || (nStatus != SMSTATUS_SUCCESS && nStatus != SMSTATUS_REBOOT_REQUIRED &&
                                   nStatus != SMSTATUS_POWER_CYCLE_REQUIRED)) {
        return;
    }
    const BundleManifest& oManifest = *m_pVerified->manifest();
    const std::string sProblem = VersionFloor().raise(oManifest.identity(), oManifest.version());
    // The update itself succeeded; only the protection against an older bundle is missing.
    if (!sProblem.empty()) {
        VLOG(1) << "Bundle::execute: the applied version is not recorded: " << sProblem;
    }
}

void Bundle::refuseUntrustedPolicy(const VornString& sProblem) {
    // A policy that may have been changed by someone else must not be guessed at, either way.
    VLOG(1) << "Bundle: refusing the call: the signing policy " << sProblem;
    BAXMLPackageNodeAutoPtr pNode = m_oDoc.createPackage("", sys::kConfigFile, "", "", "", eNotSpecified);
    pNode->setComplete(kPackageResultNotVerified, "", "The signing policy " + sProblem + ".");
    throw VornException("Bundle::Bundle: the signing policy " + sProblem, SMSTATUS_SIGNATURE_FAILED);
}

void Bundle::addResumedPackages(const VornString& sBundleFileName) {
    const VornString& sProblem = m_oBundleDefn->problem();
    VLOG(3) << "Bundle::Bundle: resuming incomplete update";
    std::vector<xmlNodePtr> oEntries = selectElements(m_oDoc.document(), UPDATE_LOG_PACKAGE_XPATH);
    if (!sProblem.empty()) {
        // Only the packages that left an entry are known; the others cannot be run or counted.
        VLOG(1) << "Bundle::Bundle: the bundle definition |" << m_sBundlePath << "/" << sBundleFileName
                << "| " << sProblem << "; resuming the packages of the log only";
        m_bEveryPackageKnown = false;
        for (xmlNodePtr pNode : oEntries) m_oPackages.push_back(resumedPackage(pNode));
        return;
    }
    // Every package of the definition is run in its order, from its log entries when it has
    // any; entries the definition no longer names go first, as they ran before.
    std::vector<bool> oUsed(oEntries.size(), false);
    std::vector<std::unique_ptr<BundlePackage>> oFromDefinition;
    for (const VornString& sKey : m_oBundleDefn->packageList()) {
        FreshPackage oFresh = freshPackage(sKey);
        bool bHasEntry = false;
        for (size_t i = 0; i < oEntries.size(); ++i) {
            if (oUsed[i] || !sameEntry(oEntries[i], oFresh.sReleaseID, oFresh.sPath)) continue;
            oUsed[i] = true;
            bHasEntry = true;
            oFromDefinition.push_back(resumedPackage(oEntries[i]));
        }
        if (!bHasEntry) {
            VLOG(3) << "Bundle::Bundle: package without log entry: releaseID: |" << oFresh.sReleaseID
                    << "|, packagePath: |" << oFresh.sPath << "|";
            oFromDefinition.push_back(makePackage(oFresh));
        }
    }
    for (size_t i = 0; i < oEntries.size(); ++i) {
        if (!oUsed[i]) m_oPackages.push_back(resumedPackage(oEntries[i]));
    }
    for (auto& pPackage : oFromDefinition) m_oPackages.push_back(std::move(pPackage));
}

void Bundle::addFreshPackages(const VornString& sBundleFileName) {
    const VornString& sProblem = m_oBundleDefn->problem();
    if (!sProblem.empty()) {
        VLOG(1) << "Bundle::Bundle: the bundle definition |" << m_sBundlePath << "/" << sBundleFileName
                << "| " << sProblem;
        throw VornException(
            "Bundle::Bundle: the bundle definition " + sProblem,
            m_oBundleDefn->unreadable() ? SMSTATUS_DEFINITION_MISSING : SMSTATUS_UNKNOWN_EXCEPTION);
    }
    VLOG(3) << "Bundle::Bundle: starting fresh update";
    m_oPackages.reserve(m_oBundleDefn->packageList().size());
    for (const VornString& sKey : m_oBundleDefn->packageList()) {
        const FreshPackage oFresh = freshPackage(sKey);
        VLOG(3) << "Bundle::Bundle: creating BundlePackage: releaseID: |" << oFresh.sReleaseID
                << "|, packagePath: |" << oFresh.sPath << "|";
        m_oPackages.push_back(makePackage(oFresh));
    }
}

Bundle::FreshPackage Bundle::freshPackage(const VornString& sKey) const {
    FreshPackage oFresh;
    oFresh.sReleaseID = m_oBundleDefn->hasReleaseID(sKey) ? sKey : VornString();
    const VornString sName = m_oBundleDefn->packageName(sKey);
    oFresh.sType = m_oBundleDefn->packageType(sKey);
    oFresh.sInstParms = m_oBundleDefn->pkgInstParms(sKey);
    oFresh.eUpdateOnly = BundlePackage::StringToTristateBool(m_oBundleDefn->pkgUpdateOnly(sKey));
    const VornString sLocation = m_oRelocDefn->packageLocation(sKey);
    oFresh.sPath = sLocation + "/" + sName;
    oFresh.eKind = determinePackageType(sName, oFresh.sType);
    oFresh.sPath = m_oPackagePaths.absolute(oFresh.sPath);
    // A file named by bundle.xml is one of the bundle's: relocation.xml is the way to point
    // elsewhere.
    if (sLocation == m_sBundlePath &&
        !m_oPackagePaths.within(oFresh.sPath, m_sBundlePath, oFresh.bRegularFile)) {
        oFresh.sRefusal = "lies outside the bundle directory |" + m_sBundlePath + "|";
        VLOG(1) << "Bundle::Bundle: the package |" << sName << "| of |" << sKey << "| " << oFresh.sRefusal;
    }
    return oFresh;
}

std::unique_ptr<BundlePackage> Bundle::makePackage(const FreshPackage& oFresh) {
    const PackageKindRules& oKind = packageKindRules(oFresh.eKind);
    VLOG(3) << "Package is " << oKind.pszName;
    std::unique_ptr<BundlePackage> pPackage = oKind.fnFresh(
        m_oDoc, oFresh.sReleaseID, oFresh.sPath, oFresh.sType, oFresh.sInstParms, oFresh.eUpdateOnly);
    if (!oFresh.sRefusal.empty()) pPackage->refuseFile(oFresh.sRefusal);
    if (oFresh.bRegularFile) pPackage->fileSeenRegular();
    return pPackage;
}

std::unique_ptr<BundlePackage> Bundle::resumedPackage(xmlNodePtr pNode) {
    const VornString sPath = BAAnyXMLDoc::getStringAttribute(pNode, "path");
    VornString sType;
    if (xmlHasProp(pNode, BAD_CAST "packageType") != nullptr) {
        sType = BAAnyXMLDoc::getStringAttribute(pNode, "packageType");
    }
    const PackageKindRules& oKind = packageKindRules(determinePackageType(sPath, sType));
    VLOG(3) << "Package is " << oKind.pszName;
    return oKind.fnResumed(m_oDoc, pNode);
}

Bundle::~Bundle() {
    KIVO_ENTER_METHOD();
    m_oPackages.clear();
    m_oRelocDefn.reset();
    m_oBundleDefn.reset();
}

VornString Bundle::verifiedCopy(const VornString& sFile, const VornString& sReleaseID) {
    VornString sReason;
    const VornString sCopy = m_pVerified->verifiedCopy(sFile, sReason);
    if (!sCopy.empty()) return sCopy;
    recordSignatureFailure(sFile, sReleaseID, sReason);
    return VornString();
}

void Bundle::recordSignatureFailure(const VornString& sFile, const VornString& sReleaseID,
                                    const VornString& sReason) {
    VLOG(1) << "Bundle: signature check failed: |" << sFile << "|: " << sReason;
    BAXMLPackageNodeAutoPtr pNode = m_oDoc.createPackage(sReleaseID, sFile, "", "", "", eNotSpecified);
    pNode->setComplete(kPackageResultNotVerified, "", "Signature check failed: " + sReason + ".");
}

const BundleManifest* Bundle::manifest() const {
    return m_pVerified != nullptr ? m_pVerified->manifest() : nullptr;
}

PackageKind Bundle::determinePackageType(const VornString& packageName, const VornString& packageType) {
    KIVO_ENTER_METHOD();
    const std::locale& oLocale = VornLocaleFactory::getDefaultLocale(true);
    const VornString sType = VornStringUtilities::tolower(packageType, oLocale);
    const VornString sName = VornStringUtilities::tolower(packageName, oLocale);
    if (!packageType.empty()) {
        VLOG(5) << "Bundle::determinePackageType: packageType = " << packageType;
    } else {
        VLOG(5) << "Bundle::determinePackageType: Package extension #1 is: " << suffix(sName, 4)
                << ", Package extension #2 is: " << suffix(sName, 7);
    }
    return packageKindOf(sName, sType);
}

int Bundle::validate(bool bIgnoreMissing, bool* bNoProgressUpdate) {
    KIVO_ENTER_METHOD();
    const bool bOS = m_oBundleDefn->validOS();
    const bool bModel = m_oBundleDefn->validSystem();
    m_oDoc.OSSupported(bOS);
    m_oDoc.systemSupported(bModel);
    int rc = SMSTATUS_SUCCESS;
    if (!bIgnoreMissing) {
        // Every package is checked, so the log lists every missing file, not only the first.
        for (const auto& pPackage : m_oPackages) {
            const int nResult = pPackage->validate();
            if (rc == SMSTATUS_SUCCESS) rc = nResult;
        }
    }
    if (!bOS || !bModel) rc = SMSTATUS_NOT_APPLICABLE;
    if (m_pVerified != nullptr) {
        // Every file is checked, so the log names every one that fails.
        bool bAllVerified = true;
        for (const auto& pPackage : m_oPackages) {
            if (!sys::fileExists(pPackage->getPackageAbsFileName())) continue;
            const VornString sCopy =
                verifiedCopy(pPackage->getPackageAbsFileName(), pPackage->getReleaseID());
            if (sCopy.empty()) {
                bAllVerified = false;
            } else {
                pPackage->runFrom(sCopy);
            }
        }
        if (!bAllVerified) rc = SMSTATUS_SIGNATURE_FAILED;
    }
    if (bNoProgressUpdate == nullptr) m_oDoc.progressPercent(100);
    return rc;
}

int Bundle::execute(bool* bNoProgressUpdate) {
    KIVO_ENTER_METHOD();
    int rc = m_oDoc.SMStatus();
    // A failure recorded earlier (before a reboot) stands: nothing is run again.
    if (rc == SMSTATUS_PACKAGE_FAILED) return rc;
    rc = validate(m_oDoc.ignore(), bNoProgressUpdate);
    if (rc != SMSTATUS_SUCCESS) {
        VLOG(1) << "Bundle::execute: bundle validation failed: rc=" << rc;
        throw VornException("Bundle::execute: bundle validation failed", rc);
    }
    m_oDoc.stable(false);
    m_oDoc.progressPercent(0);
    // A log that cannot be saved now is saved again by every package; the run goes on.
    static_cast<void>(m_oDoc.save());

    const size_t nCount = m_oPackages.size();
    size_t nDone = 0;
    BundleStatusFolder oStatus;
    bool bStoppedOnFailure = false;
    try {
        for (size_t i = 0; i < nCount; ++i) {
            BundlePackage& oPackage = *m_oPackages[i];
            if (runsAgainLater(m_oPackages, i)) continue;
            // The records of this package's run and of its result name it in the journal.
            const VornLogField oPackageField("KIVO_PACKAGE", journalName(oPackage));
            bool bAlreadyCompleted = false;
            const int nCode = oPackage.execute(bAlreadyCompleted);
            const bool bCountsAsDone = oStatus.fold(nCode, [this] { return m_oDoc.continueOnFailure(); });
            rc = oStatus.status();
            if (bCountsAsDone) {
                ++nDone;
                m_oDoc.progressPercent(static_cast<int>(nDone * 100 / nCount));
            }
            m_oDoc.SMStatus(rc);
            if (nCode == SMSTATUS_PACKAGE_FAILED && !m_oDoc.continueOnFailure()) {
                bStoppedOnFailure = true;
                throw VornException("Bundle::execute: XUP Failed", SMSTATUS_PACKAGE_FAILED);
            }
        }
    } catch (const VornException& e) {
        VLOG(2) << "Bundle::execute: caught exception (ignoring): " << e.message();
        // A package that ended the run (missing at run time, an error of its own) leaves packages
        // unrun: the status says so, instead of what the packages before it reported.
        if (!bStoppedOnFailure) {
            rc = e.getCode() != 0 ? e.getCode() : SMSTATUS_UNKNOWN_EXCEPTION;
            m_oDoc.SMStatus(rc);
        }
    }
    m_oDoc.stable(true);
    recordAppliedVersion(rc);
    // Nothing runs any more: the private copies go now, before a reboot could leave them behind.
    m_pVerified.reset();
    return rc;
}

void Bundle::notifyConsumers(bool completed, const VornString& sNotificationLibrary) const {
    KIVO_ENTER_METHOD();
    // Set at all, even to an empty value, counts.
    const bool bSkip = std::getenv("KIVO_SKIP_NOTIFICATION") != nullptr;
    VLOG(4) << "Bundle::notifyConsumers: completed = " << completed << ", skipNotification = " << bSkip;
    if (completed && !bSkip) {
        const bool bSuccess = m_oDoc.SMStatus() == SMSTATUS_SUCCESS;
        const uint32_t nCommandId = bSuccess ? kCommandLogUpdateSucceeded : kCommandLogUpdateFailed;
        const int nRecordType = bSuccess ? 0 : 1;
        const VornString sUserInfo = m_oDoc.UserInfo();
        VLOG(3) << "Bundle::notifyConsumers: calling KPSAppendToCmdLog(): cmdId = " << nCommandId
                << ", pUserInfo = \"" << sUserInfo << "\", type = " << nRecordType;
        KPSAppendToCmdLog(nCommandId, sUserInfo.c_str(), "KIVO", "Bundle Update", nRecordType);
    }
    try {
        // An absolute path: a search by name would let LD_LIBRARY_PATH choose the code run here.
        const VornLibrary oLibrary(sNotificationLibrary.empty()
                                       ? VornLibrary::inOwnDirectory(ZETINTF_LIBRARY_NAME)
                                       : sNotificationLibrary,
                                   true);
        const auto pfnNotify =
            reinterpret_cast<VornNNNotifyFunction>(oLibrary.getProcAddr(ZETINTF_ENTRY_POINT));
        if (pfnNotify == nullptr) {
            VLOG(2)
                << "Bundle::notifyConsumers: loaded zetintf library, but failed to find function VornNNNotify()";
            return;
        }
        const bool bWanted = m_oDoc.notify() && !bSkip;
        const char* pszMessage = completed ? "cm.bundle.completeUpdate" : "cm.bundle.beginUpdate";
        VornNNNotification oNotification{};
        oNotification.m_pszData = bWanted ? "notify=true" : "notify=false";
        VLOG(3) << "Bundle::notifyConsumers: calling VornNNNotify(): message = " << pszMessage;
        pfnNotify(pszMessage, &oNotification);
        if (completed && bWanted) {
            const VornString sLog = m_oDoc.dumpRoot(false);
            VornNNNotification oUpdate{};
            oUpdate.m_pszData = sLog.c_str();
            VLOG(3) << "Bundle::notifyConsumers: calling VornNNNotify(): message = \"cm.bundle.update\"";
            pfnNotify("cm.bundle.update", &oUpdate);
        }
    } catch (const VornException& e) {
        VLOG(3) << "Bundle::notifyConsumers: failed to load the zetintf library.  " << e.message()
                << ".  Not sending notification.";
    }
}
