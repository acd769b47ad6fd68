#include "package/ScopedFd.h"

#include <fcntl.h>
#include <unistd.h>

ScopedFd::~ScopedFd() { close(); }

ScopedFd::ScopedFd(ScopedFd&& oOther) noexcept : m_hFd(oOther.m_hFd) { oOther.m_hFd = -1; }

ScopedFd& ScopedFd::operator=(ScopedFd&& oOther) noexcept {
    if (this != &oOther) {
        close();
        m_hFd = oOther.m_hFd;
        oOther.m_hFd = -1;
    }
    return *this;
}

int ScopedFd::close() {
    if (m_hFd < 0) return 0;
    const int nResult = ::close(m_hFd);
    m_hFd = -1;
    return nResult;
}

ScopedFd ScopedFd::openTruncated(const char* pszPath) {
    return ScopedFd(::open(pszPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}
