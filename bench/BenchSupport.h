#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/TempDir.h"

namespace kivobench {

// A private directory below the build tree rather than the system's temporary directory (which may
// be a tmpfs), so the figures are those of the build's file system.
class ScratchDir : public kivo_test::TempDir {
public:
    ScratchDir() : kivo_test::TempDir("bench", std::string(KIVO_BINARY_DIR) + "/bench-tmp") {}
};

// Writes an installer-style log of about nBytes: UTF-16LE with byte-order mark, or UTF-8 text with
// one accented letter and a carriage return per line. Written in small pieces, so making it costs
// little memory.
inline void writePackageLog(const std::string& sPath, size_t nBytes, bool bUtf16) {
    std::ofstream oOut(sPath, std::ios::binary | std::ios::trunc);
    const std::string sLine =
        "2024-03-05 07:08:09 Installing component caf\xC3\xA9 into /opt/vendor/lib ... ok\r\n";
    std::string sUnit;
    if (bUtf16) {
        oOut << "\xFF\xFE";
        // The line in UTF-16LE: ASCII plus U+00E9.
        for (size_t i = 0; i < sLine.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(sLine[i]);
            if (c == 0xC3) {
                sUnit += '\xE9';
                sUnit += '\0';
                ++i;
            } else {
                sUnit += static_cast<char>(c);
                sUnit += '\0';
            }
        }
    } else {
        sUnit = sLine;
    }
    std::string sBlock;
    while (sBlock.size() + sUnit.size() <= 64 * 1024) sBlock += sUnit;
    size_t nWritten = 0;
    while (nWritten + sBlock.size() <= nBytes) {
        oOut << sBlock;
        nWritten += sBlock.size();
    }
    while (nWritten + sUnit.size() <= nBytes) {
        oOut << sUnit;
        nWritten += sUnit.size();
    }
    if (!oOut) throw std::runtime_error("cannot write " + sPath);
}

// Peak resident set of this process so far, in KiB.
inline long peakRssKiB() {
    struct rusage oUsage {};
    getrusage(RUSAGE_SELF, &oUsage);
    return oUsage.ru_maxrss;
}

}  // namespace kivobench
