#include "sys/ProgramPath.h"

#include <unistd.h>

namespace sys {

std::optional<std::string> programPath() {
    char szPath[4096];
    const ssize_t nLength = ::readlink("/proc/self/exe", szPath, sizeof szPath);
    // A link that fills the buffer may have been cut short.
    if (nLength <= 0 || static_cast<size_t>(nLength) >= sizeof szPath) return std::nullopt;
    return std::string(szPath, static_cast<size_t>(nLength));
}

}  // namespace sys
