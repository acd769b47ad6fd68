#include "UpdateLogView.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "AnswerDocument.h"

namespace {

// A decimal integer that is the whole text, or nothing.
std::optional<int> number(const std::optional<std::string>& sText) {
    if (!sText || sText->empty()) return std::nullopt;
    errno = 0;
    char* pszEnd = nullptr;
    const long nValue = std::strtol(sText->c_str(), &pszEnd, 10);
    if (errno != 0 || *pszEnd != '\0' || nValue < INT_MIN || nValue > INT_MAX) return std::nullopt;
    return static_cast<int>(nValue);
}

std::optional<bool> flag(const std::optional<std::string>& sText) {
    if (!sText) return std::nullopt;
    return *sText == "true";
}

std::string textOr(const std::optional<std::string>& sText) { return sText.value_or(std::string()); }

UpdateLogView::Package readPackage(const xmlNode* pPackage) {
    UpdateLogView::Package oEntry;
    oEntry.sReleaseId = textOr(AnswerDocument::attribute(pPackage, "releaseID"));
    oEntry.sType = textOr(AnswerDocument::attribute(pPackage, "packageType"));
    oEntry.sPath = textOr(AnswerDocument::attribute(pPackage, "path"));
    const xmlNode* pStatus = AnswerDocument::child(pPackage, "Status");
    oEntry.sState = textOr(AnswerDocument::attribute(pStatus, "state"));
    oEntry.nCode = number(AnswerDocument::attribute(pStatus, "code"));
    oEntry.nSeverity = number(AnswerDocument::attribute(pStatus, "status"));
    for (const xmlNode* pLog : AnswerDocument::children(pPackage, "PkgLog")) {
        oEntry.nOsErrorCode = number(AnswerDocument::attribute(pLog, "osErrCode"));
    }
    return oEntry;
}

}  // namespace

UpdateLogView::UpdateLogView(const AnswerDocument& oAnswer) {
    const xmlNode* pRoot = oAnswer.root();
    if (pRoot == nullptr || oAnswer.rootName() != "BundleLog") return;
    m_bUpdateLog = true;
    m_sUpdateId = textOr(AnswerDocument::attribute(pRoot, "update-id"));
    m_sDateTime = textOr(AnswerDocument::attribute(pRoot, "dateTime"));

    const xmlNode* pStatus = AnswerDocument::child(pRoot, "SMStatus");
    m_nStatus = number(AnswerDocument::attribute(pStatus, "result"));
    m_sStatusMessage = AnswerDocument::text(pStatus);

    const xmlNode* pSettings = AnswerDocument::child(pRoot, "BundleSettings");
    m_sBundlePath = textOr(AnswerDocument::attribute(pSettings, "bundle-path"));
    m_sBundleName = textOr(AnswerDocument::attribute(AnswerDocument::child(pSettings, "Bundle"), "bundle"));
    m_sBundlePackage = textOr(
        AnswerDocument::attribute(AnswerDocument::child(pSettings, "BundlePackage"), "bundle-package"));

    const xmlNode* pValidation = AnswerDocument::child(pRoot, "Validation");
    m_bOsSupported = flag(AnswerDocument::attribute(pValidation, "os-supported"));
    m_bSystemSupported = flag(AnswerDocument::attribute(pValidation, "system-supported"));

    m_nProgress = number(AnswerDocument::attribute(AnswerDocument::child(pRoot, "Progress"), "value"));
    m_nRebootCount =
        number(AnswerDocument::attribute(AnswerDocument::child(pRoot, "rebootCount"), "rebootCount"));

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
