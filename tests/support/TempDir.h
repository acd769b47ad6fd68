#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kivo_test {

// A fresh directory that only this object uses, "kivo-<sTag>-XXXXXX" below sParent (the system's
// temporary directory unless given; made when missing). When the object goes, the directory is
// removed with everything below it; symbolic links inside are removed, never followed.
class TempDir {
public:
    // Throws std::runtime_error when the directory cannot be made.
    explicit TempDir(const std::string& sTag = "test",
                     const std::string& sParent = std::filesystem::temp_directory_path().string()) {
        std::filesystem::create_directories(sParent);
        std::string sTemplate = sParent + "/kivo-" + sTag + "-XXXXXX";
        if (::mkdtemp(&sTemplate[0]) == nullptr) throw std::runtime_error("mkdtemp failed: " + sTemplate);
        // Canonical, so tests may compare it with paths the code under test resolved.
        m_sPath = std::filesystem::canonical(sTemplate).string();
    }
    ~TempDir() {
        std::error_code oIgnored;
        std::filesystem::remove_all(m_sPath, oIgnored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's absolute path.
    const std::string& path() const { return m_sPath; }
    // The path of sName (a name or a relative path such as "a/b") inside the directory.
    std::string file(const std::string& sName) const { return m_sPath + "/" + sName; }
    std::string operator/(const std::string& sName) const { return file(sName); }

    // The names directly inside the directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> oNames;
        for (const auto& oEntry : std::filesystem::directory_iterator(m_sPath)) {
            oNames.push_back(oEntry.path().filename().string());
        }
        std::sort(oNames.begin(), oNames.end());
        return oNames;
    }

private:
    std::string m_sPath;
};

}  // namespace kivo_test
