#include "functions/UpdateHistory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>
#include <memory>
#include <vector>

#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"
#include "sys/ScopedFd.h"
#include "vocabulary/Locations.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

const mode_t kDirectoryMode = 0700;

// Makes sDirectory a directory with nMode; an existing one gets that mode, one that is a link or
// not a directory is refused (it could lead the copies anywhere).
bool privateDirectory(const std::string& sDirectory, mode_t nMode) {
    if (const int nErr = sys::makeDirectoryIfMissing(sDirectory, nMode); nErr != 0) {
        VLOG(2) << "UpdateHistory::keep: cannot create |" << sDirectory << "|, " << sys::errnoMessage(nErr);
        return false;
    }
    struct stat oStat;
    if (::lstat(sDirectory.c_str(), &oStat) != 0 || !S_ISDIR(oStat.st_mode)) {
        VLOG(2) << "UpdateHistory::keep: |" << sDirectory << "| is not a directory";
        return false;
    }
    if ((oStat.st_mode & 07777) != nMode && ::chmod(sDirectory.c_str(), nMode) != 0) {
        const int nErr = errno;
        VLOG(2) << "UpdateHistory::keep: cannot set the mode of |" << sDirectory << "|, "
                << sys::errnoMessage(nErr);
        return false;
    }
    return true;
}

// "YYYYMMDDTHHMMSS.uuuuuuZ" for the current UTC time, made later by nBump microseconds.
std::string entryName(long nBump) {
    struct timeval oNow {};
    ::gettimeofday(&oNow, nullptr);
    long nMicros = oNow.tv_usec + nBump;
    time_t nSeconds = oNow.tv_sec + nMicros / 1000000;
    nMicros %= 1000000;
    struct tm oTm {};
    gmtime_r(&nSeconds, &oTm);
    char szName[40] = {0};
    const size_t nLength = strftime(szName, sizeof szName, "%Y%m%dT%H%M%S", &oTm);
    snprintf(szName + nLength, sizeof szName - nLength, ".%06ldZ", nMicros);
    return szName;
}

// Removes the oldest entries beyond the limit, never sKept (after a clock was set back it is not the
// newest name); other files are left alone.
void prune(const std::string& sDirectory, const std::string& sKept) {
    std::vector<std::string> oEntries;
    // A directory that cannot be read gives no entries, and nothing is removed.
    sys::forEachDirectoryEntry(sys::ScopedFd::open(sDirectory, O_RDONLY | O_DIRECTORY),
                               [&](int, const char* pszName, unsigned char) {
                                   if (kivo_history::isEntryName(pszName) && pszName != sKept)
                                       oEntries.emplace_back(pszName);
                                   return true;
                               });
    if (oEntries.size() < kivo_history::kEntriesKept) return;
    std::sort(oEntries.begin(), oEntries.end());
    const size_t nRemove = oEntries.size() + 1 - kivo_history::kEntriesKept;
    for (size_t i = 0; i < nRemove; ++i) {
        const std::string sPath = sys::joinPath(sDirectory, oEntries[i]);
        if (::unlink(sPath.c_str()) != 0) {
            const int nErr = errno;
            VLOG(2) << "UpdateHistory::keep: cannot remove |" << sPath << "|, " << sys::errnoMessage(nErr);
        }
    }
}

}  // namespace

std::string UpdateHistory::keep(const BAXMLDoc& oDoc, std::string* pText) {
    KIVO_ENTER_METHOD();
    const std::string sDirectory = kivo_history::kDirectory;
    std::string sOwnText;
    std::string& sText = pText != nullptr ? *pText : sOwnText;
    sText.clear();
    try {
        sText = oDoc.dumpRoot(false);
    } catch (const std::exception& oError) {
        VLOG(2) << "UpdateHistory::keep: " << oError.what();
    }
    if (sText.empty()) return std::string();
    // The parent is the library's state directory: made when missing, otherwise left as it is.
    const std::string sParent = sys::parentDirectory(sDirectory);
    if (const int nErr = sys::makeDirectoryIfMissing(sParent, 0755); nErr != 0) {
        VLOG(2) << "UpdateHistory::keep: cannot create |" << sParent << "|, " << sys::errnoMessage(nErr);
        return std::string();
    }
    if (!privateDirectory(sDirectory, kDirectoryMode)) return std::string();
    // Two updates never finish in the same microsecond under the update lock, but a clock set back
    // could meet an earlier name: the next free one is taken.
    std::string sPath;
    for (long nBump = 0;; ++nBump) {
        sPath = sys::joinPath(sDirectory, entryName(nBump) + kivo_history::kSuffix);
        struct stat oStat;
        if (::lstat(sPath.c_str(), &oStat) != 0) break;
    }
    sys::AtomicFileWriter oWriter(sPath);
    // Written in three parts: a large log is not copied once more for the declaration.
    if (!oWriter.open() || !oWriter.write("<?xml version=\"1.0\"?>\n") || !oWriter.write(sText) ||
        !oWriter.write("\n") || !oWriter.commit()) {
        VLOG(2) << "UpdateHistory::keep: cannot write |" << sPath << "|, "
                << sys::errnoMessage(oWriter.error());
        return std::string();
    }
    VLOG(4) << "UpdateHistory::keep: kept the log as |" << sPath << "|";
    prune(sDirectory, sys::baseName(sPath));
    return sPath;
}
