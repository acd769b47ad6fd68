#pragma once

// Where the library keeps the final logs of finished updates, and how an entry is named, for the
// library that writes the history and the tools that read it.
namespace kivo_history {

// Readable by root only: the logs carry the user information and package output of every update.
inline constexpr const char kDirectory[] = "/var/lib/kivo/history";
// Entries are named by the UTC time the update finished, "YYYYMMDDTHHMMSS.uuuuuuZ", and this
// suffix, so that names sort oldest first.
inline constexpr const char kSuffix[] = ".xml";
inline constexpr unsigned kEntriesKept = 100;

}  // namespace kivo_history
