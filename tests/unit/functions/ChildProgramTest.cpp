#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "functions/ChildProgram.h"
#include "unit/functions/TestDirectory.h"
#include "unit/functions/TestFiles.h"

namespace {

TEST(ChildProgramTest, OutcomesOfAProgram) {
    TestDirectory oDir("child");
    const std::string sPlainFile = oDir.path() + "/plain";
    writeFile(sPlainFile, "not a program\n", 0600);
    struct Case {
        const char* pszName;
        std::string sPath;
        std::vector<std::string> oArgs;
        bool bExited;
        int nExitCode;
        int nExecErrno;
    };
    const Case aCases[] = {
        {"success", "/bin/sh", {"sh", "-c", "exit 0"}, true, 0, 0},
        {"exit status", "/bin/sh", {"sh", "-c", "exit 7"}, true, 7, 0},
        {"killed", "/bin/sh", {"sh", "-c", "kill -9 $$"}, false, -1, 0},
        {"missing program", "/nonexistent/program", {"program"}, false, ENOENT, ENOENT},
        {"not executable", sPlainFile, {"plain"}, false, EACCES, EACCES},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        ChildProgram oProgram(oCase.sPath, oCase.oArgs);
        ASSERT_TRUE(oProgram.run());
        EXPECT_EQ(oCase.bExited, oProgram.exitedNormally());
        EXPECT_EQ(oCase.nExitCode, oProgram.exitCode());
        EXPECT_EQ(oCase.nExecErrno, oProgram.execErrno());
        EXPECT_EQ(oCase.bExited && oCase.nExitCode == 0, oProgram.succeeded());
        EXPECT_NE(std::string::npos, oProgram.describe().find(oCase.sPath));
    }
}

TEST(ChildProgramTest, ArgumentsAreNotSplitAndInputIsEmpty) {
    ChildProgram oProgram("/bin/sh",
                          {"sh", "-c", "printf '%s|' \"$@\"; read x || echo \"eof[$x]\"", "sh", "a b", "*"});
    std::string sOutput;
    ASSERT_TRUE(oProgram.run(&sOutput));
    EXPECT_EQ("a b|*|eof[]\n", sOutput);
}

TEST(ChildProgramTest, LargeOutputOnBothStreamsDoesNotBlock) {
    ChildProgram oProgram("/bin/sh",
                          {"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; exit 3"});
    std::string sOutput;
    std::string sErrors;
    ASSERT_TRUE(oProgram.run(&sOutput, &sErrors));
    EXPECT_EQ(300000u, sOutput.size());
    EXPECT_EQ(200000u, sErrors.size());
    EXPECT_EQ(3, oProgram.exitCode());
}

}  // namespace
