#pragma once

#include <iosfwd>
#include <string>

class LauncherOptions;

// runkivo history and runkivo show: the finished updates the library keeps in its history
// directory, read from there (root only).
class History {
public:
    // One line per entry, newest first: entry name, update id ("-" without one), the time the log
    // was written, the status code and message, and the packages; with --json the same entries as
    // JsonView::formatHistory gives them. Returns the exit code.
    static int list(const LauncherOptions& oOptions, std::ostream& oOut, std::ostream& oErr);
    // The entry named sId (with or without its ".xml"), else the newest entry of that update id,
    // printed as stored, or as --pretty, --summary or --json say. Exits like an answer of that
    // status; an id the history does not hold exits kExitNoAnswer.
    static int show(const LauncherOptions& oOptions, const std::string& sId, std::ostream& oOut,
                    std::ostream& oErr);
};
