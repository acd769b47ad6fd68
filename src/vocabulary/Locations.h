#pragma once

#include <cstddef>
#include <string_view>

// Fixed locations the library writes and the launcher reads. Production code has no switch that
// moves them: a root library must not let its environment redirect where it writes.

// Base name of the update log of the running or last update, in UPDATE_LOG_DIRECTORY.
inline const char* const UPDATE_LOG_BASE_FILE_NAME = "BAUpdate";
// Directory of the running log and of the logs of finished updates (<update id>.xml).
inline const char* const UPDATE_LOG_DIRECTORY = "/var/log";
// Parent of the extraction directory of a zipped bundle.
inline const char* const BUNDLE_EXTRACT_PATH = "/var/tmp";
// Name template of that directory, appended to BUNDLE_EXTRACT_PATH.
inline const char* const DIR_TEMPLATE = "/zipXXXXXX";

// The exclusive-update lock file: the library holds it while an update, resume or clean runs; the
// launcher only looks whether it is held.
constexpr char kUpdateLockFileName[] = "/var/lock/kivo.tmp";

// The process id of the resume that the boot-time script started: the launcher keeps it in this
// file while that resume runs, and the script's status check reads it.
constexpr char kResumePidFileName[] = "/var/run/qsm_ux_bundleapp.pid";

// Where the library keeps the final logs of finished updates, and how an entry is named, for the
// library that writes the history and the tools that read it.
namespace kivo_history {

// Readable by root only: the logs carry the user information and package output of every update.
inline constexpr const char kDirectory[] = "/var/lib/kivo/history";
// Entries are named by the UTC time the update finished, "YYYYMMDDTHHMMSS.uuuuuuZ", and this
// suffix, so that names sort oldest first.
inline constexpr const char kSuffix[] = ".xml";
inline constexpr unsigned kEntriesKept = 100;

// True for a name the library gives an entry, suffix included; nothing else in the directory is
// one.
inline bool isEntryName(std::string_view sName) {
    constexpr std::string_view sStem = "########T######.######Z";  // '#' stands for a digit
    constexpr std::string_view sSuffix = kSuffix;
    if (sName.size() != sStem.size() + sSuffix.size() || sName.substr(sStem.size()) != sSuffix) return false;
    for (size_t i = 0; i < sStem.size(); ++i) {
        const bool bDigit = sName[i] >= '0' && sName[i] <= '9';
        if (sStem[i] == '#' ? !bDigit : sName[i] != sStem[i]) return false;
    }
    return true;
}

}  // namespace kivo_history

// The highest version of each signed bundle identity that an update applied, "identity = version"
// a line, root's alone: an older signed bundle is refused unless the call allows it.
inline constexpr const char kVersionFloorFile[] = "/var/lib/kivo/applied-versions";
