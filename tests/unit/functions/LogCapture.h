#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "vornsupt/VornLogging.h"

// Installs a capturing process-wide logger at level 9 for its lifetime, then puts the previous
// logger back.
class LogCapture {
public:
    LogCapture() : m_oLogger("", VornSupport::VornLogging::cCustom, VornSupport::VornLogging::cDebug) {
        m_oLogger.setCustomSink([this](int, const std::string& sRecord) {
            std::lock_guard<std::mutex> oLock(m_oMutex);
            m_oRecords.push_back(sRecord);
        });
        m_pPrevious = VornSupport::VornLogging::setInstance(&m_oLogger);
    }
    ~LogCapture() { VornSupport::VornLogging::setInstance(m_pPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> records() const {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_oRecords;
    }
    // True when some record holds every one of the texts.
    bool contains(const std::vector<std::string>& oTexts) const {
        for (const std::string& sRecord : records()) {
            bool bAll = true;
            for (const std::string& sText : oTexts) bAll = bAll && sRecord.find(sText) != std::string::npos;
            if (bAll) return true;
        }
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_oRecords.clear();
    }
    VornSupport::VornLogging& logger() { return m_oLogger; }

private:
    VornSupport::VornLogging m_oLogger;
    VornSupport::VornLogging* m_pPrevious = nullptr;
    mutable std::mutex m_oMutex;
    std::vector<std::string> m_oRecords;
};
