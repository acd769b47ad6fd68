#pragma once

#include <string>
#include <utility>
#include <vector>

class AnswerDocument;
class UpdateLogView;

// The answer for programs: one JSON object, described by the schema installed as
// share/kivo/runkivo-answer.schema.json. An update log gives its update id, status (code, message,
// severity, what the launcher's exit code says of it), progress, reboots, whether a reboot is
// pending, whether the bundle applies, and one object per package; any other answer gives its root
// name and the names it lists. Values the log does not hold are null. The text ends in a line
// feed; bytes that are not UTF-8 become U+FFFD.
class JsonView {
public:
    static std::string format(const AnswerDocument& oAnswer);
    static std::string format(const UpdateLogView& oLog);

    // runkivo history --json: one array, described by share/kivo/runkivo-history.schema.json, of
    // one object per kept log in the order given (entry name, log text): the entry, when the
    // update finished (from the entry's name, UTC with microseconds; null for a name the library
    // does not make) and the log as format() gives it; a text that is not an update log has status
    // null and reads as failed.
    static std::string formatHistory(const std::vector<std::pair<std::string, std::string>>& oEntries);
};
