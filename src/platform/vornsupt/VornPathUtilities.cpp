#include "vornsupt/VornPathUtilities.h"

namespace VornSupport {

VornString VornPathUtilities::getDirectoryName(const VornString& sPath) {
    const size_t nPos = sPath.find_last_of("/\\");
    return nPos == VornString::npos ? VornString() : sPath.substr(0, nPos);
}

VornString VornPathUtilities::getFileName(const VornString& sPath) {
    const size_t nPos = sPath.find_last_of("/\\");
    return nPos == VornString::npos ? sPath : sPath.substr(nPos + 1);
}

}  // namespace VornSupport
