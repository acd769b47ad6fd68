#include "UpdateLockProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include "sys/ScopedFd.h"
#include "vocabulary/Locations.h"

const char* const UpdateLockProbe::kLockFileName = kUpdateLockFileName;

bool UpdateLockProbe::held() const {
    const sys::ScopedFd oFile = sys::ScopedFd::open(m_sFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!oFile.valid()) return false;
    struct flock oLock = {};
    oLock.l_type = F_WRLCK;
    oLock.l_whence = SEEK_SET;
    // The library takes open-file-description locks; this query sees them and classic ones.
    return ::fcntl(oFile.get(), F_OFD_GETLK, &oLock) == 0 && oLock.l_type != F_UNLCK;
}
