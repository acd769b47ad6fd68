#include "sys/ScopedFd.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace sys
