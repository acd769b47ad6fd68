#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "Parameters.h"

// A command line the launcher cannot run; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the launcher was asked to do: runkivo [OPTION...] kivo NAME=VALUE..., or one of the
// history commands runkivo [OPTION...] history [OPTION...] and runkivo [OPTION...] show ID
// [OPTION...], or runkivo [OPTION...] verify DIR [FILE] [OPTION...], a validate call that requires
// signatures.
//
// Options come before the word "kivo"; every argument after it is a parameter handed to the
// library unchanged.
class LauncherOptions {
public:
    // Throws UsageError for an unknown option, two of --pretty, --summary and --json, a missing or different
    // module word, or --watch with a function other than update or resume.
    static LauncherOptions parse(int argc, char** argv);

    bool help() const { return m_bHelp; }
    // Print the program's version and do nothing else.
    bool version() const { return m_bVersion; }
    // Indent the XML answer.
    bool pretty() const { return m_bPretty; }
    // Show a live progress line on standard error while the function runs.
    bool watch() const { return m_bWatch; }
    // Print a table for people instead of the XML answer.
    bool summary() const { return m_bSummary; }
    // Print one JSON object for programs instead of the XML answer.
    bool json() const { return m_bJson; }
    // True when no option was given (the boot-time script passes none).
    bool plain() const {
        return !m_bHelp && !m_bVersion && !m_bPretty && !m_bWatch && !m_bSummary && !m_bJson;
    }

    // "history" or "show" for a history command, "" for a call of the library.
    const std::string& historyCommand() const { return m_sHistoryCommand; }
    // The update id or history entry that show names.
    const std::string& historyEntry() const { return m_sHistoryEntry; }
    void setHistoryCommand(const std::string& sCommand, const std::string& sEntry) {
        m_sHistoryCommand = sCommand;
        m_sHistoryEntry = sEntry;
    }

    // runkivo verify: the parameters are those of validate with requiresigned=true.
    bool verify() const { return m_bVerify; }

    // The parameters after "kivo", in order.
    const Parameters& parameters() const { return m_oParameters; }
    // The function the parameters name (zetcmd), "" when none.
    std::string function() const { return m_oParameters.value("zetcmd"); }

private:
    bool m_bHelp = false;
    bool m_bVersion = false;
    bool m_bPretty = false;
    bool m_bWatch = false;
    bool m_bSummary = false;
    bool m_bJson = false;
    bool m_bVerify = false;
    Parameters m_oParameters;
    std::string m_sHistoryCommand;
    std::string m_sHistoryEntry;
};
