/*
 * Turns a library answer into JSON text. An update log becomes an object through logObject, which
 * takes the exit code from its caller, so that a single answer and a history entry can be judged
 * by different rules; any other answer is reduced to its root name and entry names. Keys print in
 * the order they are assigned, and both paths end in text(), which serialises the finished value.
 */
#include "JsonView.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "AnswerDocument.h"
#include "ExitStatus.h"
#include "SummaryTable.h"
#include "UpdateLogView.h"
#include "vocabulary/Locations.h"
#include "vocabulary/StatusCodes.h"

namespace {

using Json = nlohmann::ordered_json;

template <typename T>
Json orNull(const std::optional<T>& oValue) {
    return oValue ? Json(*oValue) : Json(nullptr);
}

// An empty text counts as absent and gives null rather than "".
Json orNull(const std::string& sValue) { return sValue.empty() ? Json(nullptr) : Json(sValue); }

// Statuses after which packages take effect, or the rest of them run, only once the machine
// restarts.
bool rebootPending(const std::optional<int>& nStatus) {
    // No status, or a code findSMStatus does not know, gives false, so reboot_pending is never
    // null.
    const SMStatusInfo* pStatus = nStatus ? findSMStatus(*nStatus) : nullptr;
    return pStatus != nullptr && pStatus->bRebootPending;
}

Json package(const UpdateLogView::Package& oPackage) {
    Json oJson;
    oJson["release_id"] = orNull(oPackage.sReleaseId);
    oJson["kind"] = oPackage.sKind;
    oJson["file"] = oPackage.sPath;
    oJson["state"] = oPackage.sState;
    oJson["result_code"] = orNull(oPackage.nCode);
    oJson["result"] = SummaryTable::resultText(oPackage);
    oJson["severity"] = orNull(oPackage.nSeverity);
    oJson["exit_code"] = orNull(oPackage.nOsErrorCode);
    oJson["log"] = oPackage.sLog;
    return oJson;
}

// eExit fills both outcome and exit_code, so the two agree whichever rule the caller judged by.
Json logObject(const UpdateLogView& oLog, LauncherExit eExit) {
    Json oJson;
    oJson["answer"] = "BundleLog";
    oJson["update_id"] = orNull(oLog.updateId());
    oJson["date_time"] = orNull(oLog.dateTime());
    oJson["status"] = orNull(oLog.status());
    oJson["status_message"] = oLog.statusMessage();
    oJson["severity"] = orNull(oLog.severity());
    oJson["outcome"] = ExitStatus::meaning(eExit);
    oJson["exit_code"] = static_cast<int>(eExit);
    // As the library reads it: a log without progress is done.
    oJson["progress_percent"] = oLog.progress().value_or(100);
    oJson["reboot_count"] = oLog.rebootCount().value_or(0);
    oJson["reboot_pending"] = rebootPending(oLog.status());
    oJson["os_supported"] = orNull(oLog.osSupported());
    oJson["system_supported"] = orNull(oLog.systemSupported());
    oJson["bundle_path"] = orNull(oLog.bundlePath());
    oJson["bundle_package"] = orNull(oLog.bundlePackage());
    // Set before the loop so that a log without packages still has the key, with [].
    oJson["packages"] = Json::array();
    for (const UpdateLogView::Package& oPackage : oLog.packages())
        oJson["packages"].push_back(package(oPackage));
    return oJson;
}

// "YYYYMMDDTHHMMSS.uuuuuuZ", as the library names history entries, written as
// "YYYY-MM-DDTHH:MM:SS.uuuuuuZ"; null for any other name.
Json finishedAt(const std::string& sEntry) {
    // The test wants the suffix that sEntry lacks, so it is put back. The fixed offsets below rely
    // on it: on a name shorter than 13 characters substr would throw.
    if (!kivo_history::isEntryName(sEntry + kivo_history::kSuffix)) return nullptr;
    // 20240131T081530.123456Z is cut into 2024, 01, "31T08" from offset 6, "15" from 11 and
    // "30.123456Z" from 13, giving 2024-01-31T08:15:30.123456Z.
    return sEntry.substr(0, 4) + "-" + sEntry.substr(4, 2) + "-" + sEntry.substr(6, 5) + ":" +
           sEntry.substr(11, 2) + ":" + sEntry.substr(13);
}

std::string text(const Json& oJson) {
    // The default error handler throws on bytes that are not UTF-8; with replace, one bad byte in
    // a log does not cost the whole output.
    return oJson.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string JsonView::format(const AnswerDocument& oAnswer) {
    const UpdateLogView oLog(oAnswer);
    if (oLog.isUpdateLog()) return format(oLog);
    Json oJson;
    oJson["answer"] = oAnswer.rootName();
    oJson["names"] = UpdateLogView::entryNames(oAnswer);
    return text(oJson);
}

std::string JsonView::format(const UpdateLogView& oLog) {
    return text(logObject(oLog, ExitStatus::forAnswer(oLog)));
}

std::string JsonView::formatHistory(const std::vector<std::pair<std::string, std::string>>& oEntries) {
    Json oList = Json::array();
    for (const auto& [sEntry, sText] : oEntries) {
        const AnswerDocument oAnswer(sText);
        Json oItem;
        oItem["entry"] = sEntry;
        oItem["finished"] = finishedAt(sEntry);
        const UpdateLogView oLog(oAnswer);
        // Every entry stands for a finished update: one whose log cannot be read is not a success.
        oItem["log"] = logObject(oLog, ExitStatus::forAnswer(true, oLog.status()));
        oList.push_back(std::move(oItem));
    }
    return text(oList);
}
