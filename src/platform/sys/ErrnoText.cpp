#include "sys/ErrnoText.h"

#include <cstring>

namespace sys {

std::string errnoDescription(int nErrno) {
    // strerrorname_np names only the values the system knows; strerror_r invents a text for the rest.
    if (strerrorname_np(nErrno) == nullptr) return std::string();
    char szBuffer[256];
    return std::string(strerror_r(nErrno, szBuffer, sizeof szBuffer));
}

std::string errnoMessage(int nErrno) {
    return "errno = " + std::to_string(nErrno) + ", msg = |" + errnoDescription(nErrno) + "|";
}

}  // namespace sys
