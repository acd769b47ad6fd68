#include "History.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "AnswerDocument.h"
#include "ExitStatus.h"
#include "JsonView.h"
#include "LauncherOptions.h"
#include "SummaryTable.h"
#include "UpdateLogView.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"
#include "sys/ScopedFd.h"
#include "vocabulary/Locations.h"

namespace {

struct Entry {
    std::string sName;  // without the suffix
    std::string sText;
};

bool endsWith(const std::string& s, const std::string& sEnd) {
    return s.size() >= sEnd.size() && s.compare(s.size() - sEnd.size(), sEnd.size(), sEnd) == 0;
}

// The entry's text; nullopt for a link or anything else that is not a regular file, which the
// library never leaves there (O_NONBLOCK: a FIFO must not stop the listing).
std::optional<std::string> readText(const std::string& sPath) {
    const sys::ScopedFd oFile = sys::ScopedFd::open(sPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat oStat;
    if (!oFile.valid() || ::fstat(oFile.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) return std::nullopt;
    std::string sText;
    sys::readAll(oFile.get(), sText);
    return sText;
}

// Every entry, newest first; false (and a message on oErr) when the directory cannot be read. A
// history that was never written is empty.
bool readEntries(std::vector<Entry>& oEntries, std::ostream& oErr) {
    const std::string sDirectory = kivo_history::kDirectory;
    std::unique_ptr<DIR, int (*)(DIR*)> pDir(::opendir(sDirectory.c_str()), ::closedir);
    if (pDir == nullptr) {
        if (errno == ENOENT) return true;
        oErr << "runkivo: cannot read " << sDirectory << ": " << sys::errnoDescription(errno) << "\n";
        return false;
    }
    std::vector<std::string> oNames;
    while (const dirent* pEntry = ::readdir(pDir.get())) {
        const std::string sName = pEntry->d_name;
        if (sName[0] != '.' && endsWith(sName, kivo_history::kSuffix)) oNames.push_back(sName);
    }
    std::sort(oNames.rbegin(), oNames.rend());
    for (const std::string& sName : oNames) {
        std::optional<std::string> sText = readText(sys::joinPath(sDirectory, sName));
        if (!sText) continue;
        oEntries.push_back(
            {sName.substr(0, sName.size() - std::strlen(kivo_history::kSuffix)), std::move(*sText)});
    }
    return true;
}

// The code and what it means for the administrator, as the summary shows it.
std::string statusText(const UpdateLogView& oLog) {
    if (!oLog.status()) return std::string("unreadable (") + ExitStatus::meaning(kExitFailed) + ")";
    return std::to_string(*oLog.status()) + " (" +
           ExitStatus::meaning(ExitStatus::forStatus(*oLog.status())) + ")";
}

std::string packagesText(const UpdateLogView& oLog) {
    std::string sText;
    for (const UpdateLogView::Package& oPackage : oLog.packages()) {
        if (!sText.empty()) sText += ",";
        sText += oPackage.sReleaseId.empty() ? sys::baseName(oPackage.sPath) : oPackage.sReleaseId;
    }
    return sText.empty() ? "-" : sText;
}

}  // namespace

int History::list(const LauncherOptions& oOptions, std::ostream& oOut, std::ostream& oErr) {
    std::vector<Entry> oEntries;
    if (!readEntries(oEntries, oErr)) return kExitLauncher;
    if (oOptions.json()) {
        std::vector<std::pair<std::string, std::string>> oLogs;
        for (Entry& oEntry : oEntries) oLogs.emplace_back(oEntry.sName, std::move(oEntry.sText));
        oOut << JsonView::formatHistory(oLogs);
        return kExitSuccess;
    }
    std::vector<std::vector<std::string>> oRows = {{"ENTRY", "UPDATE ID", "TIME", "STATUS", "PACKAGES"}};
    for (const Entry& oEntry : oEntries) {
        const AnswerDocument oAnswer(oEntry.sText);
        const UpdateLogView oLog(oAnswer);
        oRows.push_back({oEntry.sName, oLog.updateId().empty() ? "-" : oLog.updateId(),
                         oLog.dateTime().empty() ? "-" : oLog.dateTime(), statusText(oLog),
                         packagesText(oLog)});
    }
    std::vector<size_t> oWidths(oRows[0].size(), 0);
    for (const auto& oRow : oRows) {
        for (size_t i = 0; i < oRow.size(); ++i) oWidths[i] = std::max(oWidths[i], oRow[i].size());
    }
    for (const auto& oRow : oRows) {
        std::string sLine;
        for (size_t i = 0; i < oRow.size(); ++i) {
            sLine += oRow[i];
            if (i + 1 < oRow.size()) sLine += std::string(oWidths[i] - oRow[i].size() + 2, ' ');
        }
        oOut << sLine << "\n";
    }
    return kExitSuccess;
}

int History::show(const LauncherOptions& oOptions, const std::string& sId, std::ostream& oOut,
                  std::ostream& oErr) {
    std::vector<Entry> oEntries;
    if (!readEntries(oEntries, oErr)) return kExitLauncher;
    const std::string sName = endsWith(sId, kivo_history::kSuffix)
                                  ? sId.substr(0, sId.size() - std::strlen(kivo_history::kSuffix))
                                  : sId;
    auto it =
        std::find_if(oEntries.begin(), oEntries.end(), [&](const Entry& o) { return o.sName == sName; });
    if (it == oEntries.end()) {
        it = std::find_if(oEntries.begin(), oEntries.end(), [&](const Entry& o) {
            const AnswerDocument oAnswer(o.sText);
            return UpdateLogView(oAnswer).updateId() == sId;
        });
    }
    if (it == oEntries.end()) {
        oErr << "runkivo: no update \"" << sId << "\" in the history (" << kivo_history::kDirectory
             << "); runkivo history lists them\n";
        return kExitNoAnswer;
    }
    const AnswerDocument oAnswer(it->sText);
    const UpdateLogView oLog(oAnswer);
    if (oAnswer.root() == nullptr) {
        oOut << it->sText;
    } else if (oOptions.summary()) {
        oOut << SummaryTable::format(oAnswer);
    } else if (oOptions.json()) {
        oOut << JsonView::format(oAnswer);
    } else if (oOptions.pretty()) {
        oOut << oAnswer.indented();
    } else {
        oOut << it->sText;
    }
    return ExitStatus::forAnswer(oLog);
}
