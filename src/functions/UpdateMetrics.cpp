/*
 * Condenses a finished update log into a few plain values and prints them as gauge samples.
 * fromLog takes them from the document's accessors and from a walk over the root's direct
 * children, and exposition then formats the struct without needing the log. A status or reboot
 * count that cannot be read gets a fallback value instead of ending the collection, so a damaged
 * log still yields a complete set of samples.
 */
#include "functions/UpdateMetrics.h"

#include <libxml/tree.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "functions/RebootRequiredFlag.h"
#include "sys/Utf8.h"
#include "vocabulary/StatusCodes.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"

namespace {

// Package results that count as failed: failed, killed or without an exit status, signature not
// verified.
constexpr int kFailedResults[] = {1, -1, 7};

bool isFailedResult(int nCode) {
    for (int nFailed : kFailedResults) {
        if (nCode == nFailed) return true;
    }
    return false;
}

bool isElement(xmlNodePtr pNode, const xmlChar* pszName) {
    return pNode->type == XML_ELEMENT_NODE && xmlStrEqual(pNode->name, pszName);
}

// The result code of a Package element's Status; false when it has none yet.
bool packageResult(xmlNodePtr pPackage, int& nCode) {
    // The first Status element decides; any later one is not looked at.
    for (xmlNodePtr pStatus = pPackage->children; pStatus != nullptr; pStatus = pStatus->next) {
        if (!isElement(pStatus, UPDATE_LOG_STATUS)) continue;
        // xmlGetProp hands over a copy, which is freed below whether or not it held a code. An
        // empty attribute counts as no result and leaves nCode as the caller set it.
        xmlChar* pCode = xmlGetProp(pStatus, BAD_CAST "code");
        const bool bHasCode = pCode != nullptr && *pCode != '\0';
        if (bHasCode) nCode = std::atoi(reinterpret_cast<const char*>(pCode));
        xmlFree(pCode);
        return bHasCode;
    }
    return false;
}

const char* outcomeName(int nStatus) {
    const SMStatusInfo* pInfo = findSMStatus(nStatus);
    // A code that the status table does not know is reported as failed, so it cannot pass for a
    // success.
    if (pInfo == nullptr) return "failed";
    switch (pInfo->eOutcome) {
        case SMStatusOutcome::eSuccess:
            return "success";
        case SMStatusOutcome::eRebootRequired:
            return "reboot-required";
        case SMStatusOutcome::eInProgress:
            return "refused";
        case SMStatusOutcome::eNotApplied:
            return "not-applied";
        case SMStatusOutcome::eFailed:
            break;
    }
    return "failed";
}

// sText as a label value: valid UTF-8, with backslash, double quote and line feed escaped.
std::string labelValue(const std::string& sText) {
    std::string sValue;
    const auto* p = reinterpret_cast<const unsigned char*>(sText.data());
    size_t nLeft = sText.size();
    while (nLeft > 0) {
        // Each round moves on by nLength, so the loop relies on a length of at least 1 for invalid
        // bytes too. The id a"b comes out as a\"b, and multi-byte characters are copied whole.
        const sys::Utf8Char oChar = sys::decodeUtf8Char(p, nLeft);
        if (!oChar.bValid) {
            sys::appendUtf8(sValue, sys::kReplacementCharacter);
        } else if (oChar.nCode == '\\') {
            sValue += "\\\\";
        } else if (oChar.nCode == '"') {
            sValue += "\\\"";
        } else if (oChar.nCode == '\n') {
            sValue += "\\n";
        } else {
            sValue.append(reinterpret_cast<const char*>(p), oChar.nLength);
        }
        p += oChar.nLength;
        nLeft -= oChar.nLength;
    }
    return sValue;
}

// Writes sLabels and sValue as they are, so label values must have gone through labelValue before.
void appendGauge(std::string& sText, const char* pszName, const char* pszHelp, const std::string& sLabels,
                 const std::string& sValue) {
    sText += std::string("# HELP ") + pszName + " " + pszHelp + "\n";
    sText += std::string("# TYPE ") + pszName + " gauge\n";
    sText += std::string(pszName) + "{" + sLabels + "} " + sValue + "\n";
}

}  // namespace

UpdateMetrics UpdateMetrics::fromLog(const BAXMLDoc& oDoc, long long nEndTime, double dDuration) {
    UpdateMetrics oMetrics;
    oMetrics.nEndTime = nEndTime;
    oMetrics.dDuration = dDuration;
    oMetrics.sUpdateId = oDoc.updateId();
    try {
        oMetrics.nStatus = oDoc.SMStatus();
    } catch (const std::exception&) {
        // Without this assignment nStatus would keep its initial 0, which reads as success.
        oMetrics.nStatus = SMSTATUS_UNKNOWN_EXCEPTION;
    }
    oMetrics.bRebootPending = RebootRequiredFlag::needed(oDoc);
    try {
        oMetrics.nReboots = oDoc.rebootCount();
    } catch (const std::exception&) {
        oMetrics.nReboots = 0;
    }
    // A log without a document or a root element is no error here: both package counts stay 0.
    const xmlNodePtr pRoot = oDoc.document() != nullptr ? xmlDocGetRootElement(oDoc.document()) : nullptr;
    for (xmlNodePtr pNode = pRoot != nullptr ? pRoot->children : nullptr; pNode != nullptr;
         pNode = pNode->next) {
        if (!isElement(pNode, UPDATE_LOG_PACKAGE)) continue;
        // Counted before its result is looked at, so a package that has no result yet is in the
        // total but not among the failed.
        ++oMetrics.nPackages;
        int nCode = 0;
        if (packageResult(pNode, nCode) && isFailedResult(nCode)) ++oMetrics.nPackagesFailed;
    }
    return oMetrics;
}

std::string UpdateMetrics::exposition() const {
    const std::string sId = "update_id=\"" + labelValue(sUpdateId) + "\"";
    // Printed by hand: the host's locale may have a decimal comma, which the format does not read.
    const long long nMillis = dDuration > 0 ? std::llround(dDuration * 1000) : 0;
    char szDuration[32];
    std::snprintf(szDuration, sizeof szDuration, "%lld.%03lld", nMillis / 1000, nMillis % 1000);
    std::string sText;
    appendGauge(sText, "kivo_last_update_status", "Status code of the last finished update (0 is success).",
                sId + ",outcome=\"" + outcomeName(nStatus) + "\"", std::to_string(nStatus));
    appendGauge(sText, "kivo_last_update_end_time_seconds",
                "When the last update finished, in seconds since the epoch.", sId, std::to_string(nEndTime));
    appendGauge(sText, "kivo_last_update_duration_seconds",
                "How long the call that finished the last update ran (the resume after its last reboot).",
                sId, szDuration);
    appendGauge(sText, "kivo_last_update_reboot_pending",
                "1 when the last update ended needing a restart or power cycle that it did not start.", sId,
                bRebootPending ? "1" : "0");
    appendGauge(sText, "kivo_last_update_reboots", "Reboots the last update made.", sId,
                std::to_string(nReboots));
    appendGauge(sText, "kivo_last_update_packages", "Packages in the log of the last update.", sId,
                std::to_string(nPackages));
    appendGauge(sText, "kivo_last_update_packages_failed",
                "Packages of the last update that failed, were killed or failed the signature check.", sId,
                std::to_string(nPackagesFailed));
    return sText;
}
