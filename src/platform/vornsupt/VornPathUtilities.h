#pragma once

#include "vornsupt/VornString.h"

namespace VornSupport {

// Splitting of paths at their last "/" or "\".
class VornPathUtilities {
public:
    // The text before the last separator; empty when there is none.
    static VornString getDirectoryName(const VornString& sPath);
    // The text after the last separator; the whole path when there is none.
    static VornString getFileName(const VornString& sPath);
};

}  // namespace VornSupport
