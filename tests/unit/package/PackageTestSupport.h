#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogging.h"

namespace kivotest {

// A fresh directory under TMPDIR (or /tmp), removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir() {
        const char* pszBase = getenv("TMPDIR");
        std::string sTemplate = std::string(pszBase != nullptr && *pszBase != '\0' ? pszBase : "/tmp") +
                                "/kivo-package-XXXXXX";
        if (mkdtemp(&sTemplate[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_sPath = sTemplate;
    }
    ~TempDir() {
        try {
            VornSupport::VornRemoveDirectory(m_sPath, true);
        } catch (...) {
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_sPath; }
    std::string operator/(const std::string& sName) const { return m_sPath + "/" + sName; }

private:
    std::string m_sPath;
};

inline void writeFile(const std::string& sPath, const std::string& sText, mode_t nMode = 0644) {
    {
        std::ofstream oFile(sPath, std::ios::binary | std::ios::trunc);
        oFile << sText;
        if (!oFile) throw std::runtime_error("cannot write " + sPath);
    }
    chmod(sPath.c_str(), nMode);
}

inline std::string readFile(const std::string& sPath) {
    std::ifstream oFile(sPath, std::ios::binary);
    std::ostringstream oText;
    oText << oFile.rdbuf();
    return oText.str();
}

inline bool exists(const std::string& sPath) {
    struct stat oStat;
    return lstat(sPath.c_str(), &oStat) == 0;
}

inline std::vector<std::string> lines(const std::string& sText) {
    std::vector<std::string> oLines;
    std::istringstream oIn(sText);
    for (std::string sLine; std::getline(oIn, sLine);) oLines.push_back(sLine);
    return oLines;
}

// A package program: writes its argument zero, its working directory and each argument in
// brackets, one per line, to the file named by $KIVO_TEST_RECORD, prints one line to each output
// stream and exits with nExitCode; a negative code makes it kill itself with that signal.
inline std::string recordingScript(int nExitCode, const std::string& sOutput = "package output") {
    std::string sEnd = nExitCode < 0 ? "kill -" + std::to_string(-nExitCode) + " $$\n" : "";
    return "#!/bin/sh\n"
           "{ printf '%s\\n' \"$0\"; pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } "
           "> \"$KIVO_TEST_RECORD\"\n"
           "echo '" + sOutput + "'\n"
           "echo 'package error output' >&2\n" +
           sEnd + "exit " + std::to_string(nExitCode < 0 ? 0 : nExitCode) + "\n";
}

// What a recording script wrote: argument zero, working directory, then the arguments.
struct Recorded {
    std::string sArgZero;
    std::string sDirectory;
    std::vector<std::string> oArguments;
};

inline Recorded readRecord(const std::string& sPath) {
    Recorded oRecord;
    const std::vector<std::string> oLines = lines(readFile(sPath));
    for (size_t i = 0; i < oLines.size(); ++i) {
        if (i == 0) {
            oRecord.sArgZero = oLines[i];
        } else if (i == 1) {
            oRecord.sDirectory = oLines[i];
        } else {
            oRecord.oArguments.push_back(oLines[i].substr(1, oLines[i].size() - 2));
        }
    }
    return oRecord;
}

// Installs a logger at level 9 whose records are kept in memory; the previous logger is restored
// at the end of the scope.
class LogCapture {
public:
    LogCapture() : m_oLogger("", VornSupport::VornLogging::cCustom, 9) {
        m_oLogger.setCustomSink([this](int nLevel, const std::string& sRecord) {
            std::lock_guard<std::mutex> oLock(m_oMutex);
            m_oRecords.emplace_back(nLevel, sRecord);
        });
        m_pPrevious = VornSupport::VornLogging::setInstance(&m_oLogger);
    }
    ~LogCapture() { VornSupport::VornLogging::setInstance(m_pPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // True when a record of this level holds sText.
    bool has(int nLevel, const std::string& sText) const {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        for (const auto& oRecord : m_oRecords) {
            if (oRecord.first == nLevel && oRecord.second.find(sText) != std::string::npos) return true;
        }
        return false;
    }
    // Every record, one per line, for failure messages.
    std::string all() const {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        std::string sText;
        for (const auto& oRecord : m_oRecords) sText += std::to_string(oRecord.first) + " " + oRecord.second + "\n";
        return sText;
    }

private:
    VornSupport::VornLogging m_oLogger;
    VornSupport::VornLogging* m_pPrevious = nullptr;
    mutable std::mutex m_oMutex;
    std::vector<std::pair<int, std::string>> m_oRecords;
};

}  // namespace kivotest
