#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the exit code needs from an answer, read in one pass over the text without building a
// document: whether it is an update log (root element BundleLog) and the status code of its first
// SMStatus element, as AnswerDocument followed by UpdateLogView read them.
class AnswerStatus {
public:
    // Says whether a status (of the first SMStatus of an update log) settles what the caller does
    // with the answer, whatever the text after it holds.
    using Settles = bool (*)(std::optional<int> nStatus);

    // With pfSettles, the reading of an update log without a DTD ends at a status that settles it:
    // the rest of the text (the package entries, of any size) is not read, and wellFormed() then
    // says whether the text was well-formed up to there.
    explicit AnswerStatus(std::string_view sText, Settles pfSettles = nullptr);

    // False when this reading found the text not to be well-formed XML (also for documents with a
    // DTD, whose entities it does not read); isUpdateLog() and status() then say nothing.
    bool wellFormed() const { return m_bWellFormed; }
    bool isUpdateLog() const { return m_bUpdateLog; }
    // The SMStatus result as a number; nothing when absent or not a number.
    std::optional<int> status() const { return m_nStatus; }

private:
    bool m_bWellFormed = false;
    bool m_bUpdateLog = false;
    std::optional<int> m_nStatus;
};
