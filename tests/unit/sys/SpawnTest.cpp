#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"
#include "sys/ScopedFd.h"
#include "sys/Spawn.h"

namespace {

std::string readFile(const std::string& sPath) {
    std::ifstream oIn(sPath);
    std::ostringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

std::string script(const kivo_test::TempDir& oDir, const std::string& sName, const std::string& sBody) {
    const std::string sPath = oDir / sName;
    std::ofstream(sPath) << "#!/bin/sh\n" << sBody << "\n";
    ::chmod(sPath.c_str(), 0755);
    return sPath;
}

sys::SpawnRequest request(const std::string& sProgram, const std::vector<std::string>& oArguments,
                          const std::string& sDirectory = "", int hStdOutput = -1) {
    sys::SpawnRequest oRequest;
    oRequest.sProgram = sProgram;
    oRequest.oArguments = oArguments;
    oRequest.sWorkingDirectory = sDirectory;
    oRequest.hStdOutput = hStdOutput;
    return oRequest;
}

int run(const sys::SpawnRequest& oRequest) {
    const sys::SpawnResult oStart = sys::spawnProgram(oRequest);
    if (!oStart.started()) return -1000 - oStart.nErrno;
    return sys::waitForChild(oStart.nPid).exitCode();
}

TEST(SpawnTest, StartFailuresNameTheirStep) {
    kivo_test::TempDir oDir("spawn");
    const std::string sTrue = script(oDir, "true", "exit 0");
    struct Case {
        const char* pszName;
        sys::SpawnRequest oRequest;
        sys::SpawnStep eStep;
        int nErrno;
    } aCases[] = {
        {"missing program", request(oDir / "missing", {"missing"}), sys::SpawnStep::eStart, ENOENT},
        {"directory as program", request(oDir.path(), {"x"}), sys::SpawnStep::eStart, EACCES},
        {"bare name without lookup", request("sh", {"sh"}), sys::SpawnStep::eStart, ENOENT},
        {"missing working directory",
         {sTrue, {"true"}, false, false, oDir / "gone"},
         sys::SpawnStep::eDirectory,
         ENOENT},
        {"closed output", request(sTrue, {"true"}, "", 987), sys::SpawnStep::eStdOutput, EBADF},
        {"no arguments", request(sTrue, {}), sys::SpawnStep::eStart, EINVAL},
    };
    for (const Case& c : aCases) {
        const sys::SpawnResult oStart = sys::spawnProgram(c.oRequest);
        EXPECT_FALSE(oStart.started()) << c.pszName;
        EXPECT_EQ(c.eStep, oStart.eFailed) << c.pszName;
        EXPECT_EQ(c.nErrno, oStart.nErrno) << c.pszName;
    }
    sys::SpawnRequest oLookup = request("sh", {"sh", "-c", "exit 3"});
    oLookup.bSearchPath = true;
    EXPECT_EQ(3, run(oLookup));
}

// Standard output onto descriptor 2 and standard error onto descriptor 1: neither redirection may
// overwrite the source of the other.
TEST(SpawnTest, RedirectionsMayCrossTheStandardDescriptors) {
    kivo_test::TempDir oDir("spawn");
    const std::string sOut = oDir / "out";
    const std::string sErr = oDir / "err";
    sys::ScopedFd oSavedOut(::fcntl(1, F_DUPFD_CLOEXEC, 3));
    sys::ScopedFd oSavedErr(::fcntl(2, F_DUPFD_CLOEXEC, 3));
    {
        sys::ScopedFd oOutFile = sys::ScopedFd::openTruncated(sOut);
        sys::ScopedFd oErrFile = sys::ScopedFd::openTruncated(sErr);
        ASSERT_EQ(1, ::dup2(oOutFile.get(), 1));
        ASSERT_EQ(2, ::dup2(oErrFile.get(), 2));
    }
    sys::SpawnRequest oRequest = request("/bin/sh", {"sh", "-c", "echo to-out; echo to-err >&2"});
    oRequest.hStdOutput = 2;
    oRequest.hStdError = 1;
    const int nExit = run(oRequest);
    ::dup2(oSavedOut.get(), 1);
    ::dup2(oSavedErr.get(), 2);
    EXPECT_EQ(0, nExit);
    EXPECT_EQ("to-err\n", readFile(sOut));
    EXPECT_EQ("to-out\n", readFile(sErr));
}

// A file checked before it is run is run through its descriptor: renaming another file into its
// place afterwards changes nothing, for a script as for a binary.
TEST(SpawnTest, OpenFileRunsThroughItsDescriptor) {
    kivo_test::TempDir oDir("spawn");
    const std::string sPath = script(oDir, "pkg.BIN", "echo \"verified $1\" > \"$2\"");
    sys::ScopedFd oProgram = sys::ScopedFd::open(sPath, O_RDONLY);
    ASSERT_TRUE(oProgram.valid());
    script(oDir, "swapped", "echo swapped > \"$2\"");
    ASSERT_EQ(0, ::rename((oDir / "swapped").c_str(), sPath.c_str()));

    const std::string sRecord = oDir / "record";
    sys::SpawnRequest oRequest = request(sPath, {"pkg.BIN", "a", sRecord});
    oRequest.hProgram = oProgram.get();
    EXPECT_EQ(0, run(oRequest));
    EXPECT_EQ("verified a\n", readFile(sRecord));

    const sys::SpawnRequest oByPath =
        request("/proc/self/fd/" + std::to_string(oProgram.get()), {"pkg.BIN", "b", sRecord});
    EXPECT_EQ(0, run(oByPath));
    EXPECT_EQ("verified b\n", readFile(sRecord));
    // The descriptor stays close-on-exec here.
    EXPECT_EQ(FD_CLOEXEC, ::fcntl(oProgram.get(), F_GETFD) & FD_CLOEXEC);

    sys::ScopedFd oBinary = sys::ScopedFd::open("/bin/true", O_RDONLY);
    sys::SpawnRequest oTrue = request("", {"true"});
    oTrue.hProgram = oBinary.get();
    EXPECT_EQ(0, run(oTrue));
}

}  // namespace
