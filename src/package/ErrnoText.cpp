#include "package/ErrnoText.h"

#include <cstring>

using namespace VornSupport;

VornString errnoDescription(int nErrno) {
    // strerrorname_np names only the values the system knows; strerror_r invents a text for the rest.
    if (strerrorname_np(nErrno) == nullptr) return VornString();
    char szBuffer[256];
    return VornString(strerror_r(nErrno, szBuffer, sizeof szBuffer));
}

VornString errnoMessage(int nErrno) {
    return "errno = " + std::to_string(nErrno) + ", msg = |" + errnoDescription(nErrno) + "|";
}
