#include "UpdateLogView.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "AnswerDocument.h"
#include "bundle/PackageKind.h"

namespace {

std::optional<bool> flag(const std::optional<std::string>& sText) {
    if (!sText) return std::nullopt;
    return *sText == "true";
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
    oEntry.sReleaseId = textOr(AnswerDocument::attribute(pPackage, "releaseID"));
    oEntry.sType = textOr(AnswerDocument::attribute(pPackage, "packageType"));
    oEntry.sPath = textOr(AnswerDocument::attribute(pPackage, "path"));
    oEntry.sKind = kindOf(oEntry);
    const xmlNode* pStatus = AnswerDocument::child(pPackage, "Status");
    oEntry.sState = textOr(AnswerDocument::attribute(pStatus, "state"));
    oEntry.nCode = UpdateLogView::number(AnswerDocument::attribute(pStatus, "code"));
    oEntry.nSeverity = UpdateLogView::number(AnswerDocument::attribute(pStatus, "status"));
    bool bFirstLog = true;
    for (const xmlNode* pLog : AnswerDocument::children(pPackage, "PkgLog")) {
        oEntry.nOsErrorCode = UpdateLogView::number(AnswerDocument::attribute(pLog, "osErrCode"));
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
    if (pRoot == nullptr || oAnswer.rootName() != "BundleLog") return;
    m_bUpdateLog = true;
    m_sUpdateId = textOr(AnswerDocument::attribute(pRoot, "update-id"));
    m_sDateTime = textOr(AnswerDocument::attribute(pRoot, "dateTime"));

    const xmlNode* pStatus = AnswerDocument::child(pRoot, "SMStatus");
    m_nStatus = UpdateLogView::number(AnswerDocument::attribute(pStatus, "result"));
    m_sStatusMessage = AnswerDocument::text(pStatus);
    m_nSeverity = UpdateLogView::number(AnswerDocument::attribute(pStatus, "state"));

    const xmlNode* pSettings = AnswerDocument::child(pRoot, "BundleSettings");
    m_sBundlePath = textOr(AnswerDocument::attribute(pSettings, "bundle-path"));
    m_sBundleName = textOr(AnswerDocument::attribute(AnswerDocument::child(pSettings, "Bundle"), "bundle"));
    m_sBundlePackage = textOr(
        AnswerDocument::attribute(AnswerDocument::child(pSettings, "BundlePackage"), "bundle-package"));

    const xmlNode* pValidation = AnswerDocument::child(pRoot, "Validation");
    m_bOsSupported = flag(AnswerDocument::attribute(pValidation, "os-supported"));
    m_bSystemSupported = flag(AnswerDocument::attribute(pValidation, "system-supported"));

    m_nProgress =
        UpdateLogView::number(AnswerDocument::attribute(AnswerDocument::child(pRoot, "Progress"), "value"));
    m_nRebootCount = UpdateLogView::number(
        AnswerDocument::attribute(AnswerDocument::child(pRoot, "rebootCount"), "rebootCount"));

    for (const xmlNode* pPackage : AnswerDocument::children(pRoot, "Package")) {
        m_oPackages.push_back(readPackage(pPackage));
    }
}

const UpdateLogView::Package* UpdateLogView::runningPackage() const {
    // Entries are appended as packages start; an earlier in-progress one was interrupted.
    for (auto it = m_oPackages.rbegin(); it != m_oPackages.rend(); ++it) {
        if (it->sState == "in-progress") return &*it;
    }
    return nullptr;
}

std::vector<std::string> UpdateLogView::entryNames(const AnswerDocument& oAnswer) {
    std::vector<std::string> oNames;
    for (const xmlNode* pChild = oAnswer.root() == nullptr ? nullptr : oAnswer.root()->children;
         pChild != nullptr; pChild = pChild->next) {
        if (pChild->type != XML_ELEMENT_NODE) continue;
        const std::optional<std::string> sName = AnswerDocument::attribute(pChild, "name");
        oNames.push_back(sName ? *sName : reinterpret_cast<const char*>(pChild->name));
    }
    return oNames;
}
