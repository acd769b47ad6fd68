#pragma once

// Exit codes of the launcher. An answer that carries an update status (a BundleLog) exits with
// the code of that status; any other answer exits 0.
enum LauncherExit {
    kExitSuccess = 0,         // status 0, or an answer without a status (capabilities, list)
    kExitNoAnswer = 1,        // the library gave no answer
    kExitUsage = 2,           // the command line was not understood
    kExitLauncher = 3,        // libkivo.so could not be loaded, or the launcher itself failed
    kExitFailed = 4,          // a package or the update failed, or the outcome is uncertain
    kExitRebootRequired = 5,  // the updates take effect after a reboot or power cycle
    kExitInProgress = 6,      // refused: another update runs or is pending (3077)
    kExitNotApplied = 7,      // nothing failed, but the bundle or some packages were not applied
};

#include <optional>

class UpdateLogView;

// The exit code for an update status.
class ExitStatus {
public:
    static LauncherExit forStatus(int nStatus);
    // The exit code for an answer: kExitSuccess when it is not an update log, kExitFailed when its
    // status cannot be read (never taken for a success), else that of its status.
    static LauncherExit forAnswer(const UpdateLogView& oLog);
    // The same from whether the answer is an update log and its status, when read.
    static LauncherExit forAnswer(bool bUpdateLog, std::optional<int> nStatus);
    // A few words for the exit code, as the summary and the help show it.
    static const char* meaning(LauncherExit eExit);
};
