#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vornsupt/VornLogging.h"

namespace bundle_test {

// A fresh private directory under /tmp, removed with everything below it when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& sTag = "bundle") {
        std::string sTemplate = "/tmp/kivo-" + sTag + "-XXXXXX";
        if (::mkdtemp(&sTemplate[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_sPath = sTemplate;
    }
    ~ScratchDir() {
        std::error_code oIgnored;
        std::filesystem::remove_all(m_sPath, oIgnored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_sPath; }
    std::string operator/(const std::string& sName) const { return m_sPath + "/" + sName; }

private:
    std::string m_sPath;
};

inline void writeText(const std::string& sPath, const std::string& sText) {
    std::ofstream oOut(sPath, std::ios::trunc);
    oOut << sText;
    if (!oOut) throw std::runtime_error("cannot write " + sPath);
}

inline std::string readText(const std::string& sPath) {
    std::ifstream oIn(sPath);
    std::ostringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

// Installs a process-wide logger that keeps every record (level and text) for the test.
class LogCapture {
public:
    explicit LogCapture(int nLevel = VornSupport::VornLogging::cDebug)
        : m_oLogger("", VornSupport::VornLogging::cCustom, nLevel) {
        m_oLogger.setCustomSink([this](int nRecordLevel, const VornSupport::VornString& sRecord) {
            std::lock_guard<std::mutex> oLock(m_oMutex);
            m_oRecords.push_back({nRecordLevel, sRecord});
        });
        m_pPrevious = VornSupport::VornLogging::setInstance(&m_oLogger);
    }
    ~LogCapture() { VornSupport::VornLogging::setInstance(m_pPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Record {
        int nLevel;
        std::string sText;
    };
    std::vector<Record> records() const {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_oRecords;
    }
    // True when a record of that level contains sText.
    bool contains(int nLevel, const std::string& sText) const {
        for (const Record& r : records()) {
            if (r.nLevel == nLevel && r.sText.find(sText) != std::string::npos) return true;
        }
        return false;
    }
    // Every record that starts with sPrefix, in order.
    std::vector<std::string> startingWith(const std::string& sPrefix) const {
        std::vector<std::string> oOut;
        for (const Record& r : records()) {
            if (r.sText.compare(0, sPrefix.size(), sPrefix) == 0) oOut.push_back(r.sText);
        }
        return oOut;
    }

private:
    VornSupport::VornLogging m_oLogger;
    VornSupport::VornLogging* m_pPrevious = nullptr;
    mutable std::mutex m_oMutex;
    std::vector<Record> m_oRecords;
};

}  // namespace bundle_test
