#include "SummaryTable.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "AnswerDocument.h"
#include "ExitStatus.h"
#include "UpdateLogView.h"
#include "sys/Paths.h"
#include "vocabulary/PackageResults.h"

namespace {

using Row = std::vector<std::string>;

const size_t kLabelWidth = 10;
// The severity cOK.
const int kSeverityOK = 2;

std::string yesNo(const std::optional<bool>& bValue) {
    if (!bValue) return "not checked";
    return *bValue ? "yes" : "no";
}

// Columns padded to their widest cell, two blanks apart; the last column is not padded.
void writeTable(std::ostream& oOut, const std::vector<Row>& oRows) {
    std::vector<size_t> oWidths;
    for (const Row& oRow : oRows) {
        if (oWidths.size() < oRow.size()) oWidths.resize(oRow.size(), 0);
        for (size_t i = 0; i < oRow.size(); ++i) oWidths[i] = std::max(oWidths[i], oRow[i].size());
    }
    for (const Row& oRow : oRows) {
        std::string sLine = "  ";
        for (size_t i = 0; i < oRow.size(); ++i) {
            sLine += oRow[i];
            if (i + 1 < oRow.size()) sLine += std::string(oWidths[i] - oRow[i].size() + 2, ' ');
        }
        while (!sLine.empty() && sLine.back() == ' ') sLine.pop_back();
        oOut << sLine << "\n";
    }
}

}  // namespace

std::string SummaryTable::resultText(const UpdateLogView::Package& oPackage) {
    if (!oPackage.nCode) {
        // Running while the update runs; interrupted in a finished log.
        if (oPackage.sState == "in-progress") return "started, no result yet";
        if (oPackage.sState == "missing") return "package file missing";
        return "";
    }
    const int nCode = *oPackage.nCode;
    const std::optional<int>& nOsError = oPackage.nOsErrorCode;
    // An RPM's code says only that its signature was verified and rpm -i ran; how rpm -i ended is
    // the operating-system code of the entry.
    if (nCode == 6) {
        if (!nOsError) return "rpm -i ran";
        return *nOsError == 0 ? "installed by rpm"
                              : "rpm -i failed with exit code " + std::to_string(*nOsError);
    }
    std::string sText = SummaryTable::packageCodeMeaning(nCode);
    // A package that needed a reboot or power cycle is marked OK once it took place.
    if ((nCode == 2 || nCode == 15) && oPackage.nSeverity == kSeverityOK) {
        sText = "done after the " + std::string(nCode == 2 ? "reboot" : "power cycle");
    }
    if (nOsError && *nOsError != 0) {
        sText += (sText.empty() ? "" : ", ") + std::string("error code ") + std::to_string(*nOsError);
    }
    return sText;
}

std::string SummaryTable::packageCodeMeaning(int nCode) {
    const PackageResultInfo* pResult = findPackageResult(nCode);
    return pResult != nullptr ? pResult->pszMeaning : "";
}

std::string SummaryTable::format(const AnswerDocument& oAnswer) {
    const UpdateLogView oLog(oAnswer);
    if (oLog.isUpdateLog()) return format(oLog);
    std::ostringstream oOut;
    oOut << oAnswer.rootName() << ":\n";
    for (const std::string& sName : UpdateLogView::entryNames(oAnswer)) oOut << "  " << sName << "\n";
    return oOut.str();
}

std::string SummaryTable::format(const UpdateLogView& oLog) {
    std::ostringstream oOut;
    const auto line = [&oOut](const char* pszLabel, const std::string& sValue) {
        oOut << "  " << pszLabel << std::string(kLabelWidth - std::char_traits<char>::length(pszLabel), ' ')
             << sValue << "\n";
    };
    if (!oLog.updateId().empty()) line("Update", oLog.updateId());
    if (!oLog.dateTime().empty()) line("Time", oLog.dateTime());
    if (!oLog.bundlePackage().empty()) line("Archive", oLog.bundlePackage());
    if (!oLog.bundlePath().empty()) {
        line("Bundle",
             oLog.bundlePath() + (oLog.bundleName().empty() ? "" : "  (" + oLog.bundleName() + ")"));
    }
    if (oLog.osSupported() || oLog.systemSupported()) {
        line("Applies", "operating system: " + yesNo(oLog.osSupported()) +
                            ", server model: " + yesNo(oLog.systemSupported()));
    }
    if (oLog.progress()) line("Progress", std::to_string(*oLog.progress()) + "%");
    if (oLog.rebootCount()) line("Reboots", std::to_string(*oLog.rebootCount()));

    if (!oLog.packages().empty()) {
        std::vector<Row> oRows{{"Package", "Kind", "State", "Code", "Result", "File"}};
        for (const UpdateLogView::Package& oPackage : oLog.packages()) {
            oRows.push_back({oPackage.sReleaseId.empty() ? "-" : oPackage.sReleaseId, oPackage.sKind,
                             oPackage.sState, oPackage.nCode ? std::to_string(*oPackage.nCode) : "-",
                             resultText(oPackage), sys::baseName(oPackage.sPath)});
        }
        oOut << "\n";
        writeTable(oOut, oRows);
        oOut << "\n";
    }
    if (!oLog.status()) {
        line("Status", std::string("unreadable (") + ExitStatus::meaning(kExitFailed) + ")");
        return oOut.str();
    }
    const int nStatus = *oLog.status();
    const std::string sMessage = nStatus == 0 ? "Success." : oLog.statusMessage();
    line("Status", std::to_string(nStatus) + " (" + ExitStatus::meaning(ExitStatus::forStatus(nStatus)) +
                       ")" + (sMessage.empty() ? "" : ": " + sMessage));
    return oOut.str();
}
