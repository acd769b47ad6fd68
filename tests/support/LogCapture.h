#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "vornsupt/VornLogging.h"

namespace kivo_test {

// Installs a process-wide logger with a custom sink that keeps every record (level and text) for
// the lifetime of this object, then puts the previous logger back. Records may arrive from any
// thread.
class LogCapture {
public:
    struct Record {
        int nLevel;
        std::string sText;
    };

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

    // The records so far, in the order they were written.
    std::vector<Record> records() const {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_oRecords;
    }
    // True when a record of level nLevel contains sText.
    bool contains(int nLevel, const std::string& sText) const {
        for (const Record& r : records()) {
            if (r.nLevel == nLevel && r.sText.find(sText) != std::string::npos) return true;
        }
        return false;
    }
    // The same as contains(nLevel, sText).
    bool has(int nLevel, const std::string& sText) const { return contains(nLevel, sText); }
    // True when one record, of any level, contains every one of oTexts.
    bool contains(const std::vector<std::string>& oTexts) const {
        for (const Record& r : records()) {
            bool bAll = true;
            for (const std::string& sText : oTexts) bAll = bAll && r.sText.find(sText) != std::string::npos;
            if (bAll) return true;
        }
        return false;
    }
    // The text of every record that starts with sPrefix, in order.
    std::vector<std::string> startingWith(const std::string& sPrefix) const {
        std::vector<std::string> oTexts;
        for (const Record& r : records()) {
            if (r.sText.compare(0, sPrefix.size(), sPrefix) == 0) oTexts.push_back(r.sText);
        }
        return oTexts;
    }
    // Every record as "<level> <text>", one per line, for failure messages.
    std::string all() const {
        std::string sText;
        for (const Record& r : records()) sText += std::to_string(r.nLevel) + " " + r.sText + "\n";
        return sText;
    }

private:
    VornSupport::VornLogging m_oLogger;
    VornSupport::VornLogging* m_pPrevious = nullptr;
    mutable std::mutex m_oMutex;
    std::vector<Record> m_oRecords;
};

}  // namespace kivo_test
