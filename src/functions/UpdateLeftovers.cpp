#include "functions/UpdateLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/VerifiedBundleFiles.h"
#include "functions/ExclusiveUpdateLock.h"
#include "functions/ResumeServiceScript.h"
#include "functions/UpdateLogLocation.h"
#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"
#include "vocabulary/Locations.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

const char kTemporaryInfix[] = ".xml.tmp.";
const char kPackageLog[] = "XUP.log";
const size_t kRandomLength = sys::AtomicFileWriter::kTemporaryRandomLength;

struct DirCloser {
    void operator()(DIR* pDir) const { ::closedir(pDir); }
};

// The names in sDirectory (without "." and ".."); none when it cannot be read.
std::vector<std::string> namesIn(const std::string& sDirectory) {
    std::vector<std::string> oNames;
    std::unique_ptr<DIR, DirCloser> pDir(::opendir(sDirectory.c_str()));
    if (pDir == nullptr) return oNames;
    while (const struct dirent* pEntry = ::readdir(pDir.get())) {
        const std::string sName = pEntry->d_name;
        if (sName != "." && sName != "..") oNames.push_back(sName);
    }
    return oNames;
}

bool endsWithRandomPart(const std::string& sName, size_t nPrefixEnd) {
    if (sName.size() != nPrefixEnd + kRandomLength) return false;
    for (size_t i = nPrefixEnd; i < sName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sName[i]);
        if (!std::isalnum(c)) return false;
    }
    return true;
}

// The temporary name of an atomic save, or "<name>.xml.tmp.XXXXXX", which earlier versions used.
bool isTemporaryLogName(const std::string& sName) {
    if (sName.compare(0, std::strlen(sys::AtomicFileWriter::kTemporaryPrefix),
                      sys::AtomicFileWriter::kTemporaryPrefix) == 0) {
        return endsWithRandomPart(sName, std::strlen(sys::AtomicFileWriter::kTemporaryPrefix));
    }
    const size_t nInfix = sName.find(kTemporaryInfix);
    return nInfix != std::string::npos && nInfix > 0 &&
           endsWithRandomPart(sName, nInfix + std::strlen(kTemporaryInfix));
}

// "zipXXXXXX", the name mkdtemp gives an extraction directory.
bool isExtractionName(const std::string& sName) {
    return sName.compare(0, 3, "zip") == 0 && endsWithRandomPart(sName, 3);
}

// "kivo-verified-XXXXXX", a private directory of verified copies.
bool isVerifiedCopiesName(const std::string& sName) {
    const size_t nPrefix = std::strlen(VerifiedBundleFiles::kDirectoryPrefix);
    return sName.compare(0, nPrefix, VerifiedBundleFiles::kDirectoryPrefix) == 0 &&
           endsWithRandomPart(sName, nPrefix);
}

// lstat-ed sPath is of kind nType and belongs to the effective user.
bool ownedEntry(const std::string& sPath, mode_t nType) {
    struct stat oStat {};
    return ::lstat(sPath.c_str(), &oStat) == 0 && (oStat.st_mode & S_IFMT) == nType &&
           oStat.st_uid == ::geteuid();
}

std::string runningLog() { return UpdateLogLocation::runningLog(); }

// The running log, parsed; nothing when there is none. bUnparseable tells a file that exists but
// cannot be read as a log.
std::unique_ptr<BAXMLDoc> loadRunningLog(bool& bUnparseable) {
    bUnparseable = false;
    if (!sys::fileExists(runningLog())) return nullptr;
    auto pDoc = std::make_unique<BAXMLDoc>(runningLog(), false);
    pDoc->load();
    if (pDoc->document() == nullptr) {
        bUnparseable = sys::fileExists(runningLog());
        return nullptr;
    }
    return pDoc;
}

time_t modificationTime(const std::string& sPath) {
    struct stat oStat {};
    return ::stat(sPath.c_str(), &oStat) == 0 ? oStat.st_mtime : 0;
}

// The running log belongs to an update that committed its finished log under its id already.
bool finishedElsewhere(const BAXMLDoc& oRunning) {
    const VornString sUpdateId = oRunning.updateId();
    if (!UpdateLogLocation::isValidUpdateId(sUpdateId)) return false;
    const std::string sFinished = UpdateLogLocation::storedLog(sUpdateId);
    if (!sys::isRegularFile(sFinished)) return false;
    BAXMLDoc oFinished(sFinished, false);
    oFinished.load();
    return oFinished.document() != nullptr && oFinished.updateId() == sUpdateId &&
           BAAnyXMLDoc::findFirstNode(oFinished.document(), "/BundleLog/Progress") == nullptr &&
           modificationTime(sFinished) >= modificationTime(runningLog());
}

// The extraction directory the running log still needs, if any.
std::string directoryNamedBy(const BAXMLDoc* pRunning) {
    if (pRunning == nullptr || pRunning->bundlePackage().empty()) return std::string();
    try {
        std::string sPath = pRunning->bundlePath();
        while (sPath.size() > 1 && sPath.back() == '/') sPath.pop_back();
        return sPath;
    } catch (const VornException&) {
        return std::string();
    }
}

// Extraction directories under /var/tmp that may be strays (not yet checked for a holder).
std::vector<std::string> extractionCandidates(const std::string& sKept) {
    std::vector<std::string> oPaths;
    for (const std::string& sName : namesIn(BUNDLE_EXTRACT_PATH)) {
        const std::string sPath = sys::joinPath(BUNDLE_EXTRACT_PATH, sName);
        if (isExtractionName(sName) && sPath != sKept && ownedEntry(sPath, S_IFDIR)) oPaths.push_back(sPath);
    }
    return oPaths;
}

// Private directories of verified copies below /var/tmp; those of live calls are held.
std::vector<std::string> verifiedCopiesCandidates() {
    std::vector<std::string> oPaths;
    for (const std::string& sName : namesIn(VerifiedBundleFiles::kDefaultParent)) {
        const std::string sPath = std::string(VerifiedBundleFiles::kDefaultParent) + "/" + sName;
        if (isVerifiedCopiesName(sName) && ownedEntry(sPath, S_IFDIR)) oPaths.push_back(sPath);
    }
    return oPaths;
}

// Whether a directory is there for the taking: no live call holds it.
bool unheld(const std::string& sPath) {
    sys::ScopedFd oDir = sys::ScopedFd::open(sPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    return oDir.valid() && ::flock(oDir.get(), LOCK_EX | LOCK_NB) == 0;
}

std::vector<std::string> temporaryLogs() {
    std::vector<std::string> oPaths;
    for (const std::string& sName : namesIn(UPDATE_LOG_DIRECTORY)) {
        const std::string sPath = sys::joinPath(UPDATE_LOG_DIRECTORY, sName);
        if (isTemporaryLogName(sName) && ownedEntry(sPath, S_IFREG)) oPaths.push_back(sPath);
    }
    return oPaths;
}

std::string packageLog() { return sys::joinPath(UPDATE_LOG_DIRECTORY, kPackageLog); }

// Removes the directory when no live call holds it; the exclusive lock taken here keeps a call
// from starting to use it meanwhile (holdExtractionDirectory then finds it gone).
void removeUnheldDirectory(const std::string& sPath) {
    sys::ScopedFd oDir = sys::ScopedFd::open(sPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!oDir.valid()) return;
    if (::flock(oDir.get(), LOCK_EX | LOCK_NB) != 0) {
        VLOG(5) << "UpdateLeftovers::remove: |" << sPath << "| is in use";
        return;
    }
    try {
        VornRemoveDirectory(sPath, true);
        VLOG(3) << "UpdateLeftovers::remove: removed the directory |" << sPath << "| that no call uses";
    } catch (const VornException& e) {
        VLOG(1) << "UpdateLeftovers::remove: " << e.message();
    }
}

void removeFile(const std::string& sPath, const char* pszWhat) {
    const sys::DurableChange oChange = sys::durableUnlink(sPath);
    if (oChange.bChanged) {
        VLOG(3) << "UpdateLeftovers::remove: removed " << pszWhat << " |" << sPath << "|";
    } else if (oChange.nErrno != ENOENT) {
        VLOG(1) << "UpdateLeftovers::remove: could not remove |" << sPath << "|, "
                << sys::errnoMessage(oChange.nErrno);
    }
}

}  // namespace

void UpdateLeftovers::remove(const ExclusiveUpdateLock& oLock, const std::function<void()>& fnRemoveService) {
    KIVO_ENTER_METHOD();
    if (!oLock.held()) return;
    bool bUnparseable = false;
    std::unique_ptr<BAXMLDoc> pRunning = loadRunningLog(bUnparseable);
    if (pRunning != nullptr && finishedElsewhere(*pRunning)) {
        VLOG(3) << "UpdateLeftovers::remove: the update |" << pRunning->updateId()
                << "| had finished; its running log goes";
        removeFile(runningLog(), "the running log of a finished update");
        pRunning->removeTempFiles();
        pRunning.reset();
    }
    for (const std::string& sPath : temporaryLogs()) removeFile(sPath, "the temporary file of a save");
    if (ownedEntry(packageLog(), S_IFREG)) removeFile(packageLog(), "the package log");
    // Without a readable running log nobody can say which directory an update still needs.
    if (!bUnparseable) {
        for (const std::string& sPath : extractionCandidates(directoryNamedBy(pRunning.get()))) {
            removeUnheldDirectory(sPath);
        }
    }
    removeVerifiedCopies();
    if (pRunning == nullptr && !bUnparseable && sys::fileExists(ResumeServiceScript::kScriptFileName)) {
        VLOG(3) << "UpdateLeftovers::remove: no update is left to resume; the boot-time service goes";
        fnRemoveService();
    }
}

bool UpdateLeftovers::present() {
    // The package log alone is no reason to take the lock: it is there while a package runs, and
    // the next package replaces it.
    if (!temporaryLogs().empty()) return true;
    bool bUnparseable = false;
    const std::unique_ptr<BAXMLDoc> pRunning = loadRunningLog(bUnparseable);
    if (bUnparseable) return false;
    if (pRunning == nullptr && sys::fileExists(ResumeServiceScript::kScriptFileName)) return true;
    if (pRunning != nullptr && finishedElsewhere(*pRunning)) return true;
    for (const std::string& sPath : extractionCandidates(directoryNamedBy(pRunning.get()))) {
        if (unheld(sPath)) return true;
    }
    for (const std::string& sPath : verifiedCopiesCandidates()) {
        if (unheld(sPath)) return true;
    }
    return false;
}

void UpdateLeftovers::removeVerifiedCopies() {
    // No log names these: a directory is a leftover exactly when no live call holds it.
    for (const std::string& sPath : verifiedCopiesCandidates()) removeUnheldDirectory(sPath);
}

sys::ScopedFd UpdateLeftovers::holdExtractionDirectory(const VornString& sDirectory) {
    sys::ScopedFd oDir = sys::ScopedFd::open(sDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!oDir.valid()) return oDir;
    // Waits while another call's remove() is deciding about it, then makes sure it is still there.
    struct stat oStat {};
    if (::flock(oDir.get(), LOCK_SH) != 0 || ::fstat(oDir.get(), &oStat) != 0 || oStat.st_nlink == 0) {
        return sys::ScopedFd();
    }
    return oDir;
}
