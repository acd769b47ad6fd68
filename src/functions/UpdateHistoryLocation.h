#pragma once

#include <string_view>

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
