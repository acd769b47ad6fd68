#pragma once

#include <string>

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
};
