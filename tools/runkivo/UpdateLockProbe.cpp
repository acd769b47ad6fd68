#include "UpdateLockProbe.h"

#include <fcntl.h>
#include <unistd.h>

const char* const UpdateLockProbe::kLockFileName = "/var/lock/kivo.tmp";

bool UpdateLockProbe::held() const {
    const int hFile = ::open(m_sFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (hFile < 0) return false;
    struct flock oLock = {};
    oLock.l_type = F_WRLCK;
    oLock.l_whence = SEEK_SET;
    // The library takes open-file-description locks; this query sees them and classic ones.
    const bool bHeld = ::fcntl(hFile, F_OFD_GETLK, &oLock) == 0 && oLock.l_type != F_UNLCK;
    ::close(hFile);
    return bHeld;
}
