#pragma once

#include <map>
#include <optional>
#include <string>

namespace sys {

// The administrator's settings for this library: one "key = value" a line, blanks around both
// ignored, lines starting with '#' and lines without '=' skipped, the last setting of a key counts.
//
// The file steers security decisions, so it counts only when it can be trusted: a regular file,
// not a symbolic link (never followed), owned by root, writable by nobody else, readable, and at
// most kMaxConfigSize bytes. A missing file is not an error: it sets nothing.
struct ConfigFile {
    enum class State {
        eMissing,    // no such file: nothing is set
        eTrusted,    // read; oValues holds its settings
        eUntrusted,  // present but not trustworthy; sProblem says why, oValues is empty
    };
    std::string sPath;
    State eState = State::eMissing;
    // Why the file cannot be trusted ("writable by group or others"); empty unless eUntrusted.
    std::string sProblem;
    std::map<std::string, std::string> oValues;

    // The value of sKey when the file is trusted and sets it.
    std::optional<std::string> value(const std::string& sKey) const;
};

// /etc/kivo/kivo.conf, the one place the product reads its settings from.
extern const char* const kConfigFile;
// A settings file is a few lines; anything larger is not one.
constexpr size_t kMaxConfigSize = 64 * 1024;

// Reads sPath as described above. Logs nothing: callers say what an untrusted file means.
ConfigFile readConfigFile(const std::string& sPath = kConfigFile);

}  // namespace sys
