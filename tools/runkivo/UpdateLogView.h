#pragma once

#include <optional>
#include <string>
#include <vector>

class AnswerDocument;

// What an answer that is an update log (root element BundleLog) says. Values the log does not
// hold are empty.
class UpdateLogView {
public:
    // One Package entry.
    struct Package {
        std::string sReleaseId;
        std::string sType;
        // "XUP", "RPM", "tarball", "MSI" or "MSP", as the library chooses it from sType or sPath.
        std::string sKind;
        std::string sPath;
        std::string sState;               // "in-progress", "complete", "missing" or "skipped"
        std::optional<int> nCode;         // the package's own result code, once it has one
        std::optional<int> nSeverity;     // of that result, 0 to 5 as for status codes
        std::optional<int> nOsErrorCode;  // of the last captured package log, when given
        // The text of every captured package log, in order, one line feed between two.
        std::string sLog;
    };

    // Reads oAnswer; isUpdateLog() tells whether it was an update log.
    explicit UpdateLogView(const AnswerDocument& oAnswer);

    // A decimal integer that is the whole text, or nothing; how every number of a log is read.
    static std::optional<int> number(const std::optional<std::string>& sText);

    bool isUpdateLog() const { return m_bUpdateLog; }
    // The overall status code; nothing when the log has none that reads as a number.
    std::optional<int> status() const { return m_nStatus; }
    // The status message the log holds ("" for status 0).
    const std::string& statusMessage() const { return m_sStatusMessage; }
    // The severity stored with the status (0 to 5); nothing when the log holds none.
    std::optional<int> severity() const { return m_nSeverity; }
    const std::string& updateId() const { return m_sUpdateId; }
    const std::string& dateTime() const { return m_sDateTime; }
    const std::string& bundlePath() const { return m_sBundlePath; }
    const std::string& bundleName() const { return m_sBundleName; }
    const std::string& bundlePackage() const { return m_sBundlePackage; }
    std::optional<bool> osSupported() const { return m_bOsSupported; }
    std::optional<bool> systemSupported() const { return m_bSystemSupported; }
    // The progress percentage while an update runs; nothing when the log holds none.
    std::optional<int> progress() const { return m_nProgress; }
    std::optional<int> rebootCount() const { return m_nRebootCount; }
    const std::vector<Package>& packages() const { return m_oPackages; }
    // The package whose program runs now (the last entry in progress), or null.
    const Package* runningPackage() const;

    // The entries an answer that is not an update log lists (capabilities, functions): each child
    // element's name attribute, else the element's own name.
    static std::vector<std::string> entryNames(const AnswerDocument& oAnswer);

private:
    bool m_bUpdateLog = false;
    std::optional<int> m_nStatus;
    std::string m_sStatusMessage;
    std::optional<int> m_nSeverity;
    std::string m_sUpdateId;
    std::string m_sDateTime;
    std::string m_sBundlePath;
    std::string m_sBundleName;
    std::string m_sBundlePackage;
    std::optional<bool> m_bOsSupported;
    std::optional<bool> m_bSystemSupported;
    std::optional<int> m_nProgress;
    std::optional<int> m_nRebootCount;
    std::vector<Package> m_oPackages;
};
