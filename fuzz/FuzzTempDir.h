#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A private directory under $TMPDIR (or /tmp) for the inputs of one fuzzing process, removed with
// its content when the process ends normally. Aborts when it cannot be made: a fuzz target that
// cannot write its input tests nothing.
class FuzzTempDir {
public:
    FuzzTempDir();
    ~FuzzTempDir();
    FuzzTempDir(const FuzzTempDir&) = delete;
    FuzzTempDir& operator=(const FuzzTempDir&) = delete;

    const std::string& path() const { return m_sPath; }
    // Replaces the file sName in the directory by the bytes; returns its path. Aborts on failure.
    std::string write(const std::string& sName, const uint8_t* pData, size_t nSize) const;

private:
    std::string m_sPath;
};
