#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// A fresh private directory under /tmp, removed with everything below it when the object goes.
class TestDirectory {
public:
    explicit TestDirectory(const std::string& sTag) {
        std::string sTemplate = "/tmp/kivo-" + sTag + "-XXXXXX";
        if (::mkdtemp(&sTemplate[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_sPath = sTemplate;
    }
    ~TestDirectory() {
        std::error_code oIgnored;
        std::filesystem::remove_all(m_sPath, oIgnored);
    }
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    const std::string& path() const { return m_sPath; }

private:
    std::string m_sPath;
};
