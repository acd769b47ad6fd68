#pragma once

#include <chrono>

#include "sys/ScopedFd.h"
#include "vornsupt/VornString.h"

// The exclusive-update lock: at most one holder at a time among all objects of all processes
// that use the same lock file, including several objects of one process.
//
// The lock is an open-file-description write lock on the whole file, so two objects in one
// process exclude each other just as two processes do. The file is created with mode 0600 and
// never followed through a symbolic link; a file that is not a regular file owned by root (or
// by the running user) or that is writable by group or others is never locked. The file exists
// only while the lock is held: the holder deletes it before letting go, and a taker checks after
// locking that the path still names the file it locked.
class ExclusiveUpdateLock {
public:
    // The lock file of the system.
    static const char* const kDefaultFileName;

    // A lock on kDefaultFileName.
    ExclusiveUpdateLock();
    // A lock on another file (tests use a private directory).
    explicit ExclusiveUpdateLock(const VornSupport::VornString& sFileName);
    // Releases the lock when it is held.
    ~ExclusiveUpdateLock();
    ExclusiveUpdateLock(const ExclusiveUpdateLock&) = delete;
    ExclusiveUpdateLock& operator=(const ExclusiveUpdateLock&) = delete;

    // Takes the lock without waiting. True when this object holds it now (also when it already
    // did); false when another holder has it or the file cannot be used.
    bool acquire();
    // As acquire(), for a short call that neither updates nor resumes (progress, clean): it
    // excludes every other holder just the same, and acquireAfterShortCalls() can tell it apart.
    bool acquireForShortCall();
    // As acquire(), but while a short call holds the lock it tries again until nLimit has passed.
    // False at once when any other holder (an update, a resume) has it.
    bool acquireAfterShortCalls(std::chrono::milliseconds nLimit);
    // Deletes the lock file and lets the lock go. No effect when this object does not hold it.
    void release();

    bool held() const { return m_oExUpdFile.valid(); }
    // True when some holder (this object or any other) has the lock at this moment; takes nothing.
    // The answer may be out of date as soon as it is given.
    bool heldByAnyone() const;
    // The open lock file while held, -1 otherwise.
    int handle() const { return m_oExUpdFile.get(); }
    const VornSupport::VornString& fileName() const { return m_sFileName; }

private:
    enum class Attempt { eTaken, eHeldByShortCall, eRefused };
    Attempt attempt(bool bShortCall);

    VornSupport::VornString m_sFileName;
    sys::ScopedFd m_oExUpdFile;
};
