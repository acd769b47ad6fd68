#include "sys/ScopedFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sys {

ScopedFd::~ScopedFd() { close(); }

ScopedFd::ScopedFd(ScopedFd&& oOther) noexcept : m_hFd(oOther.m_hFd) { oOther.m_hFd = -1; }

ScopedFd& ScopedFd::operator=(ScopedFd&& oOther) noexcept {
    if (this != &oOther) reset(oOther.release());
    return *this;
}

int ScopedFd::close() {
    if (m_hFd < 0) return 0;
    const int nResult = ::close(m_hFd);
    m_hFd = -1;
    return nResult;
}

int ScopedFd::release() {
    const int hFd = m_hFd;
    m_hFd = -1;
    return hFd;
}

void ScopedFd::reset(int hFd) {
    close();
    m_hFd = hFd;
}

ScopedFd ScopedFd::openTruncated(const std::string& sPath) {
    return open(sPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

ScopedFd ScopedFd::open(const std::string& sPath, int nFlags, unsigned nMode) {
    return ScopedFd(::open(sPath.c_str(), nFlags | O_CLOEXEC, static_cast<mode_t>(nMode)));
}

ScopedFd ScopedFd::openAt(int hDirectory, const char* pszName, int nFlags) {
    return ScopedFd(::openat(hDirectory, pszName, nFlags | O_CLOEXEC));
}

ScopedFd ScopedFd::openDirectoryWithoutLinks(const std::string& sPath) {
    if (sPath.empty() || sPath[0] != '/') {
        errno = EINVAL;
        return ScopedFd();
    }
    const int nFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    ScopedFd oDirectory(::open("/", nFlags));
    size_t nStart = 0;
    while (oDirectory.valid() && nStart < sPath.size()) {
        const size_t nEnd = std::min(sPath.find('/', nStart), sPath.size());
        const std::string sName = sPath.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (sName.empty() || sName == ".") continue;
        ScopedFd oNext(::openat(oDirectory.get(), sName.c_str(), nFlags));
        if (!oNext.valid()) {
            int nErrno = errno;
            // O_NOFOLLOW with O_DIRECTORY refuses a link with ELOOP or ENOTDIR depending on the
            // file system; a link always reads as ELOOP.
            struct stat oStat;
            if (nErrno == ENOTDIR &&
                ::fstatat(oDirectory.get(), sName.c_str(), &oStat, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(oStat.st_mode)) {
                nErrno = ELOOP;
            }
            oDirectory.close();
            errno = nErrno;
            return oDirectory;
        }
        oDirectory = std::move(oNext);
    }
    return oDirectory;
}

}  // namespace sys
