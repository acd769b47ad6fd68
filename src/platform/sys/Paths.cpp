#include "sys/Paths.h"

namespace sys {

std::string parentDirectory(const std::string& sPath) {
    const size_t nSlash = sPath.rfind('/');
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? std::string("/") : sPath.substr(0, nSlash);
}

std::string baseName(const std::string& sPath) {
    const size_t nSlash = sPath.rfind('/');
    return nSlash == std::string::npos ? sPath : sPath.substr(nSlash + 1);
}

PathParts splitAtLastSeparator(const std::string& sPath) {
    const size_t nPos = sPath.find_last_of("/\\");
    if (nPos == std::string::npos) return {std::string(), sPath};
    return {sPath.substr(0, nPos), sPath.substr(nPos + 1)};
}

std::string joinPath(const std::string& sDirectory, const std::string& sName) {
    if (sDirectory.empty() || sDirectory.back() == '/') return sDirectory + sName;
    return sDirectory + "/" + sName;
}

}  // namespace sys
