#pragma once

#include <string>

#include "UpdateLogView.h"

class AnswerDocument;

// The answer for people: for an update log, its settings, one row per package with its state,
// result code and what the code means, and the overall status with its message; for any other
// answer, the names it lists.
class SummaryTable {
public:
    static std::string format(const AnswerDocument& oAnswer);
    static std::string format(const UpdateLogView& oLog);
    // What a package's own result code means, "" for a code without a meaning.
    static std::string packageCodeMeaning(int nCode);
    // What became of a package, in a few words: the meaning of its result code, refined by its
    // state and the operating-system code of its log ("" when there is nothing to say).
    static std::string resultText(const UpdateLogView::Package& oPackage);
};
