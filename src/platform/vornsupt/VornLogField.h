#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vornsupt/VornString.h"

namespace VornSupport {

// A named value attached to every OS-log record this thread writes while the object lives (journal
// fields such as KIVO_UPDATE_ID). An inner field of the same name hides the outer one until it
// ends; a field with an empty value is not sent. Objects must end in the reverse order of their
// making, as scope guards do.
class VornLogField {
public:
    VornLogField(const char* pszName, VornString sValue);
    ~VornLogField();
    VornLogField(const VornLogField&) = delete;
    VornLogField& operator=(const VornLogField&) = delete;

    // Replaces the value of this thread's innermost live field of that name; no effect when the
    // thread has none (so code below an update may report values without knowing its caller).
    static void assign(const char* pszName, const VornString& sValue);
    // The live, non-empty fields of this thread, one per name (the innermost), outermost first.
    static std::vector<std::pair<VornString, VornString>> current();

private:
    const char* m_pszName;
    VornString m_sValue;
};

}  // namespace VornSupport
