#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kivo_test {

// A fresh directory below the temporary directory, removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& sPrefix = "kivotest") {
        std::string sTemplate = (std::filesystem::temp_directory_path() / (sPrefix + "XXXXXX")).string();
        if (mkdtemp(&sTemplate[0]) == nullptr) throw std::runtime_error("mkdtemp failed: " + sTemplate);
        m_oPath = sTemplate;
    }
    ~TempDir() {
        std::error_code oError;
        std::filesystem::remove_all(m_oPath, oError);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_oPath; }

private:
    std::filesystem::path m_oPath;
};

// The bytes of s as hexadecimal pairs, for failure messages.
inline std::string hex(const std::string& s) {
    std::string sOut;
    char szByte[4];
    for (const unsigned char c : s) {
        snprintf(szByte, sizeof szByte, "%02X ", c);
        sOut += szByte;
    }
    return sOut;
}

}  // namespace kivo_test
