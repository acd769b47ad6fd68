#pragma once

#include <string>
#include <utility>

// Tells whether some process holds the library's exclusive-update lock, without taking it.
class UpdateLockProbe {
public:
    // The library's lock file, "/var/lock/kivo.tmp".
    static const char* const kLockFileName;

    explicit UpdateLockProbe(std::string sFileName = kLockFileName) : m_sFileName(std::move(sFileName)) {}

    // True while a write lock is held on the file; false when there is no file or no lock.
    bool held() const;

private:
    std::string m_sFileName;
};
