#include "VerifyReport.h"

#include <optional>
#include <sstream>

#include "AnswerDocument.h"
#include "UpdateLogView.h"
#include "vocabulary/LogNames.h"
#include "vocabulary/PackageResults.h"

namespace {

void line(std::ostringstream& oOut, const char* pszLabel, const std::string& sValue) {
    oOut << pszLabel << std::string(16 - std::string(pszLabel).size(), ' ') << sValue << "\n";
}

std::string attributeOr(const xmlNode* pNode, const char* pszName, const std::string& sAbsent) {
    const std::optional<std::string> sValue = AnswerDocument::attribute(pNode, pszName);
    return sValue ? *sValue : sAbsent;
}

}  // namespace

std::string VerifyReport::format(const AnswerDocument& oAnswer) {
    const UpdateLogView oLog(oAnswer);
    const xmlNode* pSigned = AnswerDocument::child(oAnswer.root(), kivo_log::kSignedBundleElement);
    std::ostringstream oOut;
    line(oOut,
         "Bundle:", oLog.bundlePath() + (oLog.bundleName().empty() ? "" : " (" + oLog.bundleName() + ")"));
    if (pSigned != nullptr) {
        line(oOut, "Identity:", attributeOr(pSigned, kivo_log::kIdentityAttribute, ""));
        line(oOut, "Version:", attributeOr(pSigned, kivo_log::kVersionAttribute, ""));
        line(oOut, "Signer:", attributeOr(pSigned, kivo_log::kSignerAttribute, ""));
        line(oOut, "Expires:", attributeOr(pSigned, kivo_log::kExpiresAttribute, "never"));
        line(oOut, "Applied before:", attributeOr(pSigned, kivo_log::kAppliedVersionAttribute, "none"));
    }
    std::string sReasons;
    for (const UpdateLogView::Package& oPackage : oLog.packages()) {
        if (oPackage.nCode != kPackageResultNotVerified) continue;
        sReasons += "  " + oPackage.sPath + ": " + oPackage.sLog + "\n";
    }
    line(oOut, "Verdict:", pSigned != nullptr && sReasons.empty() ? "signed by a trusted key" : "refused");
    oOut << sReasons;
    const std::optional<int> nStatus = oLog.status();
    line(oOut, "Status:",
         (nStatus ? std::to_string(*nStatus) : std::string("none")) +
             (oLog.statusMessage().empty() ? "" : " " + oLog.statusMessage()));
    return oOut.str();
}
