#include "vornsupt/VornFileUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"

namespace VornSupport {

namespace {

[[noreturn]] void throwRemoveError(const VornString& sWhat, const VornString& sPath, int nErrno) {
    throw VornException("VornRemoveDirectory: could not " + sWhat + " |" + sPath + "|, " +
                        sys::errnoMessage(nErrno));
}

// Empties the directory open as oDir (closed here); sPath names it in messages. Every entry is
// reached through its parent's descriptor, so a symbolic link is only ever unlinked.
void removeContents(sys::ScopedFd oDir, const VornString& sPath) {
    DIR* pDir = ::fdopendir(oDir.get());
    if (pDir == nullptr) throwRemoveError("read", sPath, errno);
    // The directory stream owns the descriptor from here on.
    oDir.release();
    struct DirCloser {
        DIR* p;
        ~DirCloser() { ::closedir(p); }
    } oCloser{pDir};
    for (;;) {
        errno = 0;
        const struct dirent* pEntry = ::readdir(pDir);
        if (pEntry == nullptr) {
            if (errno != 0) throwRemoveError("read", sPath, errno);
            break;
        }
        const VornString sName = pEntry->d_name;
        if (sName == "." || sName == "..") continue;
        const VornString sChild = sPath + "/" + sName;
        if (::unlinkat(::dirfd(pDir), sName.c_str(), 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) throwRemoveError("remove", sChild, errno);
        // Linux answers EISDIR for a directory; other systems EPERM.
        sys::ScopedFd oChild(
            ::openat(::dirfd(pDir), sName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!oChild.valid()) throwRemoveError("open", sChild, errno);
        removeContents(std::move(oChild), sChild);
        if (::unlinkat(::dirfd(pDir), sName.c_str(), AT_REMOVEDIR) != 0) {
            throwRemoveError("remove", sChild, errno);
        }
    }
}

}  // namespace

bool VornCreateDirectory(const VornString& sPath) {
    if (sPath.empty()) return false;
    size_t nPos = 0;
    do {
        nPos = sPath.find('/', nPos + 1);
        const VornString sPrefix = sPath.substr(0, nPos);
        if (::mkdir(sPrefix.c_str(), 0755) != 0 && errno != EEXIST) {
            VLOG(2) << "VornCreateDirectory: could not create |" << sPrefix << "|, "
                    << sys::errnoMessage(errno);
            return false;
        }
    } while (nPos != VornString::npos);
    return sys::isDirectory(sPath);
}

void VornRemoveDirectory(const VornString& sPath, bool bRecursive) {
    struct stat oStat {};
    if (::lstat(sPath.c_str(), &oStat) != 0) {
        if (errno == ENOENT) return;
        throwRemoveError("examine", sPath, errno);
    }
    if (!S_ISDIR(oStat.st_mode)) {
        if (!S_ISLNK(oStat.st_mode)) throwRemoveError("remove", sPath, ENOTDIR);
        if (::unlink(sPath.c_str()) != 0) throwRemoveError("remove", sPath, errno);
        return;
    }
    if (bRecursive) {
        sys::ScopedFd oDir = sys::ScopedFd::open(sPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (!oDir.valid()) throwRemoveError("open", sPath, errno);
        removeContents(std::move(oDir), sPath);
    }
    if (::rmdir(sPath.c_str()) != 0) throwRemoveError("remove", sPath, errno);
    VLOG(5) << "VornRemoveDirectory: removed |" << sPath << "|";
}

}  // namespace VornSupport
