// Helpers that bench/run measures in processes of their own:
//     kivo_bench_tool write-log FILE MIB utf16|text   writes an installer-style package log
//     kivo_bench_tool capture FILE                    captures FILE into a package entry
//     kivo_bench_tool spawn MIB COUNT                 starts /bin/true COUNT times through the
//                                                     package launcher from a process with MIB
//                                                     MiB resident; prints microseconds per start
// The peak memory of a capture is read by the caller from the process's resource usage.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "package/ProcessRunner.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

namespace {

int usage(const char* pszProgram) {
    std::fprintf(stderr,
                 "usage: %s write-log FILE MIB utf16|text\n"
                 "       %s capture FILE\n"
                 "       %s spawn MIB COUNT\n",
                 pszProgram, pszProgram, pszProgram);
    return 2;
}

int capture(const std::string& sLog) {
    BAXMLDoc oDoc;
    BAXMLPackageNodeAutoPtr pNode = oDoc.createPackage("R1", "/b/pkg", "/b/pkg -q", "XUP", "", eNotSpecified);
    const auto oStart = std::chrono::steady_clock::now();
    pNode->setPackageLog(0, sLog, "", kIntNotSet);
    const auto oEnd = std::chrono::steady_clock::now();
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(oEnd - oStart).count());
    return 0;
}

int spawn(size_t nMiB, int nCount) {
    // Touch every page so that the memory is resident, as in a host that really uses it.
    std::vector<char> oResident(nMiB * 1024 * 1024);
    for (size_t i = 0; i < oResident.size(); i += 4096) oResident[i] = static_cast<char>(i);
    const std::vector<VornSupport::VornString> oArguments{"/bin/true"};
    const auto oStart = std::chrono::steady_clock::now();
    for (int i = 0; i < nCount; ++i) {
        int nStatus = -1;
        int nStartErrno = 0;
        if (!VornExecuteProgramExLinuxHack("/bin/true", oArguments, VornSupport::VornString(), -1, -1, true,
                                           nullptr, &nStatus, false, &nStartErrno) ||
            nStatus != 0) {
            std::fprintf(stderr, "spawn: /bin/true did not run (status %d, errno %d)\n", nStatus,
                         nStartErrno);
            return 1;
        }
    }
    const auto oEnd = std::chrono::steady_clock::now();
    std::printf("%.1f\n", std::chrono::duration<double, std::micro>(oEnd - oStart).count() / nCount);
    if (!oResident.empty()) {
        volatile char cKeep = oResident[oResident.size() / 2];
        (void)cKeep;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string sMode = argc > 1 ? argv[1] : "";
    if (sMode == "write-log" && argc == 5) {
        kivobench::writePackageLog(argv[2], std::strtoul(argv[3], nullptr, 10) * 1024 * 1024,
                                   std::strcmp(argv[4], "utf16") == 0);
        return 0;
    }
    if (sMode == "capture" && argc == 3) return capture(argv[2]);
    if (sMode == "spawn" && argc == 4) {
        return spawn(std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]));
    }
    return usage(argv[0]);
}
