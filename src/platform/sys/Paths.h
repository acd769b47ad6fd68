#pragma once

#include <string>

namespace sys {

// The directory that holds sPath, split at its last "/": "." when there is none, "/" when the
// only one is the first character. sPath is taken as a name, not resolved.
std::string parentDirectory(const std::string& sPath);

// The text after the last "/" of sPath; all of it when there is none.
std::string baseName(const std::string& sPath);

// sPath split at its last "/" or "\" (a bundle written on another system may use either): the
// text before it, "" when there is none, and the text after it, all of sPath when there is none.
struct PathParts {
    std::string sDirectory;
    std::string sName;
};
PathParts splitAtLastSeparator(const std::string& sPath);

// sDirectory and sName joined by exactly one "/" (none added when sDirectory is empty or ends in
// one).
std::string joinPath(const std::string& sDirectory, const std::string& sName);

}  // namespace sys
