#pragma once

#include <string>

namespace sys {

// Owns one file descriptor and closes it when destroyed. Not copyable; movable.
class ScopedFd {
public:
    ScopedFd() = default;
    explicit ScopedFd(int hFd) : m_hFd(hFd) {}
    ~ScopedFd();
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ScopedFd(ScopedFd&& oOther) noexcept;
    ScopedFd& operator=(ScopedFd&& oOther) noexcept;

    // The descriptor, or -1 when none is held.
    int get() const { return m_hFd; }
    bool valid() const { return m_hFd >= 0; }
    // Closes the descriptor now; returns close's result (0 when none was held). errno says why
    // when it is not 0.
    int close();
    // Gives up ownership: the caller closes the returned descriptor.
    int release();
    // Closes the held descriptor (if any) and takes hFd.
    void reset(int hFd = -1);

    // sPath opened for writing, created with mode 0600 or emptied, close-on-exec; invalid (errno
    // says why) when it cannot be opened.
    static ScopedFd openTruncated(const std::string& sPath);
    // sPath opened with open(2)'s nFlags plus O_CLOEXEC; invalid (errno says why) on failure.
    static ScopedFd open(const std::string& sPath, int nFlags, unsigned nMode = 0);
    // The same for pszName in the directory open as hDirectory (openat(2)).
    static ScopedFd openAt(int hDirectory, const char* pszName, int nFlags);
    // The directory sPath opened for reading, close-on-exec, walking from "/" one name at a time
    // without following a symbolic link anywhere on the way: invalid with errno EINVAL for a path
    // that is not absolute, ELOOP when a name is a link, ENOTDIR when one is not a directory.
    static ScopedFd openDirectoryWithoutLinks(const std::string& sPath);

private:
    int m_hFd = -1;
};

}  // namespace sys
