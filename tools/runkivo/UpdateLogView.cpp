#include "UpdateLogView.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "AnswerDocument.h"
#include "vocabulary/LogNames.h"
#include "vocabulary/PackageKinds.h"

namespace {

std::optional<bool> flag(const std::optional<std::string>& sText) {
    if (!sText) return std::nullopt;
    return *sText == kivo_log::kTrue;
}

std::string textOr(const std::optional<std::string>& sText) { return sText.value_or(std::string()); }

std::string lower(const std::string& sText) {
    std::string sLower;
    for (const char c : sText) sLower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return sLower;
}

// The package kind as the library chooses it: from the type the bundle gives, else from the name.
std::string kindOf(const UpdateLogView::Package& oPackage) {
    switch (packageKindOf(lower(oPackage.sPath), lower(oPackage.sType))) {
        case PackageKind::eMSP:
            return "MSP";
        case PackageKind::eMSI:
            return "MSI";
        case PackageKind::eGZ:
            return "tarball";
        case PackageKind::eRPM:
            return "RPM";
        case PackageKind::eXUP:
            break;
    }
    return "XUP";
}

UpdateLogView::Package readPackage(const xmlNode* pPackage) {
    UpdateLogView::Package oEntry;
    oEntry.sReleaseId = textOr(AnswerDocument::attribute(pPackage, kivo_log::kReleaseIdAttribute));
    oEntry.sType = textOr(AnswerDocument::attribute(pPackage, kivo_log::kPackageTypeAttribute));
    oEntry.sPath = textOr(AnswerDocument::attribute(pPackage, kivo_log::kPathAttribute));
    oEntry.sKind = kindOf(oEntry);
    const xmlNode* pStatus = AnswerDocument::child(pPackage, kivo_log::kStatusElement);
    oEntry.sState = textOr(AnswerDocument::attribute(pStatus, kivo_log::kStateAttribute));
    oEntry.nCode = UpdateLogView::number(AnswerDocument::attribute(pStatus, kivo_log::kCodeAttribute));
    oEntry.nSeverity = UpdateLogView::number(AnswerDocument::attribute(pStatus, kivo_log::kStatusAttribute));
    bool bFirstLog = true;
    for (const xmlNode* pLog : AnswerDocument::children(pPackage, kivo_log::kPackageLogElement)) {
        oEntry.nOsErrorCode =
            UpdateLogView::number(AnswerDocument::attribute(pLog, kivo_log::kOsErrorCodeAttribute));
        if (!bFirstLog) oEntry.sLog += '\n';
        oEntry.sLog += AnswerDocument::text(pLog);
        bFirstLog = false;
    }
    return oEntry;
}

}  // namespace

std::optional<int> UpdateLogView::number(const std::optional<std::string>& sText) {
    if (!sText || sText->empty()) return std::nullopt;
    errno = 0;
    char* pszEnd = nullptr;
    const long nValue = std::strtol(sText->c_str(), &pszEnd, 10);
    if (errno != 0 || *pszEnd != '\0' || nValue < INT_MIN || nValue > INT_MAX) return std::nullopt;
    return static_cast<int>(nValue);
}

UpdateLogView::UpdateLogView(const AnswerDocument& oAnswer) {
    const xmlNode* pRoot = oAnswer.root();
    if (pRoot == nullptr || oAnswer.rootName() != kivo_log::kRootElement) return;
    m_bUpdateLog = true;
    m_sUpdateId = textOr(AnswerDocument::attribute(pRoot, kivo_log::kUpdateIdAttribute));
    m_sDateTime = textOr(AnswerDocument::attribute(pRoot, kivo_log::kDateTimeAttribute));

    const xmlNode* pStatus = AnswerDocument::child(pRoot, kivo_log::kSMStatusElement);
    m_nStatus = UpdateLogView::number(AnswerDocument::attribute(pStatus, kivo_log::kResultAttribute));
    m_sStatusMessage = AnswerDocument::text(pStatus);
    m_nSeverity = UpdateLogView::number(AnswerDocument::attribute(pStatus, kivo_log::kStateAttribute));

    const xmlNode* pSettings = AnswerDocument::child(pRoot, kivo_log::kBundleSettingsElement);
    m_sBundlePath = textOr(AnswerDocument::attribute(pSettings, kivo_log::kBundlePathAttribute));
    m_sBundleName = textOr(AnswerDocument::attribute(
        AnswerDocument::child(pSettings, kivo_log::kBundleElement), kivo_log::kBundleAttribute));
    m_sBundlePackage =
        textOr(AnswerDocument::attribute(AnswerDocument::child(pSettings, kivo_log::kBundlePackageElement),
                                         kivo_log::kBundlePackageAttribute));

    const xmlNode* pValidation = AnswerDocument::child(pRoot, kivo_log::kValidationElement);
    m_bOsSupported = flag(AnswerDocument::attribute(pValidation, kivo_log::kOsSupportedAttribute));
    m_bSystemSupported = flag(AnswerDocument::attribute(pValidation, kivo_log::kSystemSupportedAttribute));

    m_nProgress = UpdateLogView::number(AnswerDocument::attribute(
        AnswerDocument::child(pRoot, kivo_log::kProgressElement), kivo_log::kValueAttribute));
    m_nRebootCount = UpdateLogView::number(AnswerDocument::attribute(
        AnswerDocument::child(pRoot, kivo_log::kRebootCountElement), kivo_log::kRebootCountAttribute));

    for (const xmlNode* pPackage : AnswerDocument::children(pRoot, kivo_log::kPackageElement)) {
        m_oPackages.push_back(readPackage(pPackage));
    }
}

const UpdateLogView::Package* UpdateLogView::runningPackage() const {
    // Entries are appended as packages start; an earlier in-progress one was interrupted.
    for (auto it = m_oPackages.rbegin(); it != m_oPackages.rend(); ++it) {
        if (it->sState == kivo_log::kStateInProgress) return &*it;
    }
    return nullptr;
}

std::vector<std::string> UpdateLogView::entryNames(const AnswerDocument& oAnswer) {
    std::vector<std::string> oNames;
    for (const xmlNode* pChild = oAnswer.root() == nullptr ? nullptr : oAnswer.root()->children;
         pChild != nullptr; pChild = pChild->next) {
        if (pChild->type != XML_ELEMENT_NODE) continue;
        const std::optional<std::string> sName = AnswerDocument::attribute(pChild, kivo_log::kNameAttribute);
        oNames.push_back(sName ? *sName : reinterpret_cast<const char*>(pChild->name));
    }
    return oNames;
}
