// Peak memory of one package log capture, in a process of its own:
//     pkglog_capture_peak text|utf16 [MiB]
// Prints the file size, the time of the capture and the peak resident set before and after it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "utf16") != 0)) {
        std::fprintf(stderr, "usage: %s text|utf16 [MiB]\n", argv[0]);
        return 2;
    }
    const bool bUtf16 = std::strcmp(argv[1], "utf16") == 0;
    const size_t nMiB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    kivobench::ScratchDir oDir;
    const std::string sLog = oDir.file("XUP.log");
    kivobench::writePackageLog(sLog, nMiB * 1024 * 1024, bUtf16);

    BAXMLDoc oDoc;
    BAXMLPackageNodeAutoPtr pNode = oDoc.createPackage("R1", "/b/pkg", "/b/pkg -q", "XUP", "", eNotSpecified);
    const long nBefore = kivobench::peakRssKiB();
    const auto oStart = std::chrono::steady_clock::now();
    pNode->setPackageLog(0, sLog, "", kIntNotSet);
    const auto oEnd = std::chrono::steady_clock::now();
    const long nAfter = kivobench::peakRssKiB();

    const double dFileMiB = static_cast<double>(nMiB);
    const double dPeakMiB = static_cast<double>(nAfter) / 1024.0;
    std::printf("%s: file %.0f MiB, capture %.0f ms, peak RSS %.1f MiB (%.1f MiB before, %.2fx the file)\n",
                bUtf16 ? "UTF-16LE" : "text", dFileMiB,
                std::chrono::duration<double, std::milli>(oEnd - oStart).count(), dPeakMiB,
                static_cast<double>(nBefore) / 1024.0, dPeakMiB / dFileMiB);
    return 0;
}
