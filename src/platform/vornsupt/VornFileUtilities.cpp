#include "vornsupt/VornFileUtilities.h"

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
    const int nErrno =
        sys::forEachDirectoryEntry(std::move(oDir), [&](int hDir, const char* pszName, unsigned char) {
            const VornString sChild = sPath + "/" + pszName;
            if (::unlinkat(hDir, pszName, 0) == 0) return true;
            if (errno != EISDIR && errno != EPERM) throwRemoveError("remove", sChild, errno);
            // Linux answers EISDIR for a directory; other systems EPERM.
            sys::ScopedFd oChild = sys::ScopedFd::openAt(hDir, pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (!oChild.valid()) throwRemoveError("open", sChild, errno);
            removeContents(std::move(oChild), sChild);
            if (::unlinkat(hDir, pszName, AT_REMOVEDIR) != 0) throwRemoveError("remove", sChild, errno);
            return true;
        });
    if (nErrno != 0) throwRemoveError("read", sPath, nErrno);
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
