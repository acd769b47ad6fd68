#pragma once

#include <string>

class BAXMLDoc;

// The history of finished updates: a copy of each update's final log, as the host received it,
// kept in kivo_history::kDirectory (mode 0700) whether or not the update had an id. Only the
// newest kivo_history::kEntriesKept entries stay.
class UpdateHistory {
public:
    // Stores the log of oDoc as a new entry and removes the oldest beyond the limit. Returns the
    // entry's path, or "" when it could not be stored; failures are logged, never raised, since the
    // update itself is over. With pText, the log as stored (dumpRoot(false) of oDoc, "" when it could
    // not be made) is left there.
    static std::string keep(const BAXMLDoc& oDoc, std::string* pText = nullptr);
};
