#pragma once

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
    // Closes the descriptor now; returns close's result (0 when none was held).
    int close();

    // pszPath opened for writing, created with mode 0600 or emptied, close-on-exec; invalid (errno
    // says why) when it cannot be opened.
    static ScopedFd openTruncated(const char* pszPath);

private:
    int m_hFd = -1;
};
