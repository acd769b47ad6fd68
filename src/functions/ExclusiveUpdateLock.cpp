#include "functions/ExclusiveUpdateLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "sys/ErrnoText.h"
#include "vocabulary/Locations.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

// Every retry means another holder released the lock between our open and our lock; a bound
// keeps a pathological peer from holding this call forever.
const int kMaxAttempts = 64;

// A short call locks the file from this byte on, everyone else from byte 0: both ranges overlap
// every other taker's, so the lock stays exclusive, and a refused taker can read which kind holds it.
const off_t kShortCallStart = 1;
const std::chrono::milliseconds kShortCallPoll(20);

struct flock wholeFileFrom(off_t nStart) {
    struct flock oLock;
    std::memset(&oLock, 0, sizeof oLock);
    oLock.l_type = F_WRLCK;
    oLock.l_whence = SEEK_SET;
    oLock.l_start = nStart;
    oLock.l_len = 0;
    return oLock;
}

// The lock that kept hFile from being locked: F_UNLCK when it has gone meanwhile, and whether it is
// a short call's.
short heldLock(int hFile, bool& bShortCall) {
    struct flock oLock = wholeFileFrom(0);
    if (::fcntl(hFile, F_OFD_GETLK, &oLock) != 0) oLock.l_type = F_WRLCK;
    bShortCall = oLock.l_type != F_UNLCK && oLock.l_start == kShortCallStart;
    return oLock.l_type;
}

bool isTrustedLockFile(const struct stat& oStat) {
    if (!S_ISREG(oStat.st_mode)) return false;
    if (oStat.st_uid != 0 && oStat.st_uid != ::geteuid()) return false;
    return (oStat.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

const char* const ExclusiveUpdateLock::kDefaultFileName = kUpdateLockFileName;

ExclusiveUpdateLock::ExclusiveUpdateLock() : m_sFileName(kDefaultFileName) {}

ExclusiveUpdateLock::ExclusiveUpdateLock(const VornString& sFileName) : m_sFileName(sFileName) {}

ExclusiveUpdateLock::~ExclusiveUpdateLock() { release(); }

bool ExclusiveUpdateLock::heldByAnyone() const {
    if (held()) return true;
    const sys::ScopedFd oFile = sys::ScopedFd::open(m_sFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!oFile.valid()) return false;
    struct flock oLock;
    std::memset(&oLock, 0, sizeof oLock);
    oLock.l_type = F_WRLCK;
    oLock.l_whence = SEEK_SET;
    // Sees open-file-description locks and classic ones alike.
    return ::fcntl(oFile.get(), F_OFD_GETLK, &oLock) == 0 && oLock.l_type != F_UNLCK;
}

bool ExclusiveUpdateLock::acquire() { return attempt(false) == Attempt::eTaken; }

bool ExclusiveUpdateLock::acquireForShortCall() { return attempt(true) == Attempt::eTaken; }

bool ExclusiveUpdateLock::acquireAfterShortCalls(std::chrono::milliseconds nLimit) {
    const auto oEnd = std::chrono::steady_clock::now() + nLimit;
    for (;;) {
        const Attempt eAttempt = attempt(false);
        if (eAttempt != Attempt::eHeldByShortCall) return eAttempt == Attempt::eTaken;
        if (std::chrono::steady_clock::now() >= oEnd) return false;
        VLOG(3) << "ExclusiveUpdateLock::acquire: a short call holds |" << m_sFileName << "|, waiting";
        std::this_thread::sleep_for(kShortCallPoll);
    }
}

ExclusiveUpdateLock::Attempt ExclusiveUpdateLock::attempt(bool bShortCall) {
    KIVO_ENTER_METHOD();
    if (held()) return Attempt::eTaken;
    for (int nAttempt = 0; nAttempt < kMaxAttempts; ++nAttempt) {
        sys::ScopedFd oFile = sys::ScopedFd::open(m_sFileName, O_WRONLY | O_CREAT | O_NOFOLLOW, 0600);
        if (!oFile.valid()) {
            const int nErr = errno;
            VLOG(1) << "ExclusiveUpdateLock::acquire: cannot open lock file: |" << m_sFileName << "|, "
                    << sys::errnoMessage(nErr);
            return Attempt::eRefused;
        }
        struct stat oOpened;
        if (::fstat(oFile.get(), &oOpened) != 0 || !isTrustedLockFile(oOpened)) {
            VLOG(1) << "ExclusiveUpdateLock::acquire: lock file is not a private regular file: |"
                    << m_sFileName << "|";
            return Attempt::eRefused;
        }
        struct flock oLock = wholeFileFrom(bShortCall ? kShortCallStart : 0);
        if (::fcntl(oFile.get(), F_OFD_SETLK, &oLock) != 0) {
            const int nErr = errno;
            bool bHeldByShortCall = false;
            // The holder let go since: the path names a new file now, or none.
            if (heldLock(oFile.get(), bHeldByShortCall) == F_UNLCK) continue;
            VLOG(3) << "ExclusiveUpdateLock::acquire: lock is held elsewhere: |" << m_sFileName
                    << "|, errno = " << nErr;
            return bHeldByShortCall ? Attempt::eHeldByShortCall : Attempt::eRefused;
        }
        // A holder that released between our open and our lock has unlinked the file we locked;
        // the lock only counts on the file the path names now.
        struct stat oLocked;
        struct stat oNamed;
        if (::fstat(oFile.get(), &oLocked) == 0 && oLocked.st_nlink > 0 &&
            ::lstat(m_sFileName.c_str(), &oNamed) == 0 && oNamed.st_dev == oLocked.st_dev &&
            oNamed.st_ino == oLocked.st_ino) {
            m_oExUpdFile = std::move(oFile);
            return Attempt::eTaken;
        }
    }
    VLOG(1) << "ExclusiveUpdateLock::acquire: lock file kept changing, giving up: |" << m_sFileName << "|";
    return Attempt::eRefused;
}

void ExclusiveUpdateLock::release() {
    if (!held()) return;
    KIVO_ENTER_METHOD();
    // Unlinking while still holding the lock keeps a taker from locking a file that is about to
    // disappear: it either sees the path gone or finds a new file at it.
    if (::unlink(m_sFileName.c_str()) != 0) {
        const int nErr = errno;
        VLOG(1) << "ExclusiveUpdateLock::release: cannot delete lock file: |" << m_sFileName
                << "|, errno = " << nErr;
    }
    m_oExUpdFile.close();
}
