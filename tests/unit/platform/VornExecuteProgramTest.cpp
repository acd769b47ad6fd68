#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "vornsupt/VornExecuteProgram.h"

using namespace VornSupport;

namespace {

size_t openDescriptors() {
    size_t n = 0;
    DIR* pDir = opendir("/proc/self/fd");
    while (readdir(pDir) != nullptr) ++n;
    closedir(pDir);
    return n;
}

struct Case {
    const char* pszLine;
    bool bStarted;
    int nStatus;
};

const Case kCases[] = {
    {"true", true, 0},
    {"false", true, 1},
    {"sh -c \"exit 7\"", true, 7},
    {"/bin/sh -c \"exit 255\"", true, 255},
    // No shell: ";" is part of an argument, so sh sees two positional parameters.
    {"sh -c \"exit $#\" x a;b c", true, 2},
    {"sh -c \"kill -KILL $$\"", true, -1},
    {"no-such-program-kivo", false, -1},
    {"/nonexistent/program", false, -1},
    {"/", false, -1},
    {"", false, -1},
    {"   ", false, -1},
};

TEST(VornExecuteProgramTest, WaitsAndReportsTheExitStatus) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("command line |") + c.pszLine + "|");
        const size_t nDescriptors = openDescriptors();
        int nStatus = 12345;
        int nHandle = 12345;
        EXPECT_EQ(c.bStarted, VornExecuteProgram(c.pszLine, true, &nHandle, &nStatus));
        EXPECT_EQ(c.nStatus, nStatus);
        EXPECT_EQ(12345, nHandle);
        EXPECT_EQ(nDescriptors, openDescriptors());
    }
}

TEST(VornExecuteProgramTest, WithoutWaitingHandsBackTheProcess) {
    int nHandle = -1;
    ASSERT_TRUE(VornExecuteProgram("sh -c \"exit 5\"", false, &nHandle, nullptr));
    ASSERT_GT(nHandle, 0);
    int nWaitStatus = 0;
    ASSERT_EQ(nHandle, waitpid(nHandle, &nWaitStatus, 0));
    EXPECT_TRUE(WIFEXITED(nWaitStatus));
    EXPECT_EQ(5, WEXITSTATUS(nWaitStatus));

    nHandle = -1;
    int nStatus = 0;
    EXPECT_FALSE(VornExecuteProgram("no-such-program-kivo", false, &nHandle, &nStatus));
    EXPECT_EQ(-1, nHandle);
    EXPECT_EQ(-1, nStatus);
}

}  // namespace
