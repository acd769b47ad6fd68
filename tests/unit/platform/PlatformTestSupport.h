#pragma once

#include <cstdio>
#include <string>

#include "support/TempDir.h"

namespace kivo_test {

// The bytes of s as hexadecimal pairs, for failure messages.
inline std::string hex(const std::string& s) {
    std::string sOut;
    char szByte[4];
    for (const unsigned char c : s) {
        snprintf(szByte, sizeof szByte, "%02X ", c);
        sOut += szByte;
    }
    return sOut;
}

}  // namespace kivo_test
