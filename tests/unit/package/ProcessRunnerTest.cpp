#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <thread>

#include "package/ProcessRunner.h"
#include "sys/ScopedFd.h"
#include "unit/package/PackageTestSupport.h"

using kivotest::LogCapture;
using kivotest::readFile;
using kivotest::readRecord;
using kivotest::recordingScript;
using kivotest::TempDir;
using kivotest::writeFile;

namespace {

// A program and its arguments given as one command line, split as the package kinds split theirs.
bool runCommandLine(const std::string& sCmdLine, int hStdInput, int hStdOutput, bool bWait, int* phProcess,
                    int* piStatus, bool bUsePath) {
    return VornExecuteProgramExLinuxHack(sCmdLine, splitProgramCommandLine(sCmdLine), "", hStdInput,
                                         hStdOutput, bWait, phProcess, piStatus, bUsePath, nullptr);
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KIVO_TEST_RECORD", m_sRecord.c_str(), 1); }
    void TearDown() override { unsetenv("KIVO_TEST_RECORD"); }

    std::string script(const std::string& sName, int nExitCode) {
        const std::string sPath = m_oDir / sName;
        writeFile(sPath, recordingScript(nExitCode), 0755);
        return sPath;
    }
    sys::ScopedFd openOutput(const std::string& sPath) {
        return sys::ScopedFd(open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }

    TempDir m_oDir;
    std::string m_sRecord = m_oDir / "record";
    sys::ScopedFd m_oNull{open("/dev/null", O_WRONLY | O_CLOEXEC)};
};

TEST(ProcessRunnerSplitTest, DropsOneTrailingCharacterThatIsNotLetterOrDigit) {
    struct Case {
        const char* pszLine;
        std::vector<std::string> oExpected;
    } aCases[] = {
        {"prog a b", {"prog", "a", "b"}},         {"prog a b9", {"prog", "a", "b9"}},
        {"prog a b ", {"prog", "a", "b"}},        {"prog a b\n", {"prog", "a", "b"}},
        {"prog a b\"", {"prog", "a", "b"}},       {"prog a b..", {"prog", "a", "b."}},
        {"prog \"a b\" c", {"prog", "a b", "c"}}, {"", {}},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(splitProgramCommandLine(c.pszLine), c.oExpected) << "line |" << c.pszLine << "|";
    }
}

TEST(ProcessRunnerSplitTest, SplitsAtEverySingleBlank) {
    EXPECT_EQ(splitAtBlanks("x a b"), (std::vector<std::string>{"x", "a", "b"}));
    EXPECT_EQ(splitAtBlanks("x a  b"), (std::vector<std::string>{"x", "a", "", "b"}));
    EXPECT_EQ(splitAtBlanks("x a "), (std::vector<std::string>{"x", "a", ""}));
    EXPECT_EQ(splitAtBlanks("x"), (std::vector<std::string>{"x"}));
}

TEST_F(ProcessRunnerTest, ExitCodeBecomesStatusAndSignalBecomesMinusOne) {
    struct Case {
        int nScriptCode;
        int nExpected;
    } aCases[] = {{0, 0}, {3, 3}, {2, 2}, {13, 13}, {255, 255}, {-SIGKILL, -1}, {-SIGTERM, -1}};
    for (const Case& c : aCases) {
        const std::string sProgram = script("prog" + std::to_string(c.nScriptCode), c.nScriptCode);
        int nStatus = 4711;
        int nStartErrno = 4711;
        EXPECT_TRUE(VornExecuteProgramExLinuxHack(sProgram, {sProgram}, "", -1, -1, true, nullptr, &nStatus,
                                                  false, &nStartErrno));
        EXPECT_EQ(nStatus, c.nExpected) << "script code " << c.nScriptCode;
        EXPECT_EQ(nStartErrno, 0) << "script code " << c.nScriptCode;
    }
}

TEST_F(ProcessRunnerTest, ProgramThatCannotStartYieldsMinusOneAndKeepsErrno) {
    const std::string sPlain = m_oDir / "not-executable";
    writeFile(sPlain, recordingScript(0), 0644);
    const std::string sGarbage = m_oDir / "garbage";
    writeFile(sGarbage,
              "\x7f"
              "ELF not really",
              0755);
    struct Case {
        std::string sProgram;
        bool bUseExecvp;
        int nErrno;
    } aCases[] = {
        {m_oDir / "does-not-exist", false, ENOENT},
        {sPlain, false, EACCES},
        {sGarbage, false, ENOEXEC},
        {m_oDir.path(), false, EACCES},
        {"kivo-no-such-program", true, ENOENT},
        // Without PATH lookup a bare name is only looked for in the working directory.
        {"tar", false, ENOENT},
    };
    for (const Case& c : aCases) {
        LogCapture oLog;
        int nStatus = 4711;
        int nStartErrno = 0;
        EXPECT_TRUE(VornExecuteProgramExLinuxHack(c.sProgram + " -q", {c.sProgram, "-q"}, "", -1, -1, true,
                                                  nullptr, &nStatus, c.bUseExecvp, &nStartErrno))
            << c.sProgram;
        EXPECT_EQ(nStatus, -1) << c.sProgram;
        EXPECT_EQ(nStartErrno, c.nErrno) << c.sProgram;
        EXPECT_TRUE(oLog.has(1, "VornExecuteProgram: could not start program: |" + c.sProgram +
                                    " -q|, errno = " + std::to_string(c.nErrno) + ", msg = |" +
                                    strerror(c.nErrno) + "|"))
            << oLog.all();
    }
}

TEST_F(ProcessRunnerTest, CommandLineFormUsesPathOrPathLookupAsAsked) {
    int nStatus = -2;
    EXPECT_TRUE(runCommandLine("tar --version", -1, m_oNull.get(), true, nullptr, &nStatus, true));
    EXPECT_EQ(nStatus, 0);
    nStatus = -2;
    EXPECT_TRUE(runCommandLine("tar --version", -1, -1, true, nullptr, &nStatus, false));
    EXPECT_EQ(nStatus, -1);
}

TEST_F(ProcessRunnerTest, ArgumentVectorKeepsBlanksAndQuotesInsideArguments) {
    const std::string sProgram = script("my \"odd\" prog ", 0);
    int nStatus = -2;
    EXPECT_TRUE(VornExecuteProgramExLinuxHack("logged text", {sProgram, "a b", "", "\"q\""}, "", -1, -1, true,
                                              nullptr, &nStatus, false, nullptr));
    EXPECT_EQ(nStatus, 0);
    const kivotest::Recorded oRecord = readRecord(m_sRecord);
    EXPECT_EQ(oRecord.sArgZero, sProgram);
    EXPECT_EQ(oRecord.oArguments, (std::vector<std::string>{"a b", "", "\"q\""}));
}

TEST_F(ProcessRunnerTest, WorkingDirectoryIsTheChildsOnly) {
    char szBefore[4096];
    ASSERT_NE(getcwd(szBefore, sizeof szBefore), nullptr);
    const std::string sProgram = script("prog", 0);
    const std::string sWork = m_oDir / "work dir";
    ASSERT_EQ(mkdir(sWork.c_str(), 0755), 0);
    int nStatus = -2;
    EXPECT_TRUE(VornExecuteProgramExLinuxHack(sProgram, {sProgram}, sWork, -1, -1, true, nullptr, &nStatus,
                                              false, nullptr));
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(readRecord(m_sRecord).sDirectory, sWork);
    char szAfter[4096];
    ASSERT_NE(getcwd(szAfter, sizeof szAfter), nullptr);
    EXPECT_STREQ(szAfter, szBefore);

    // A relative program name is found in the child's working directory.
    writeFile(sWork + "/local", recordingScript(7), 0755);
    EXPECT_TRUE(VornExecuteProgramExLinuxHack("./local", {"./local"}, sWork, -1, -1, true, nullptr, &nStatus,
                                              false, nullptr));
    EXPECT_EQ(nStatus, 7);

    int nStartErrno = 0;
    EXPECT_TRUE(VornExecuteProgramExLinuxHack(sProgram, {sProgram}, m_oDir / "missing", -1, -1, true, nullptr,
                                              &nStatus, false, &nStartErrno));
    EXPECT_EQ(nStatus, -1);
    EXPECT_EQ(nStartErrno, ENOENT);
}

TEST_F(ProcessRunnerTest, StandardOutputGoesToTheGivenDescriptorAndErrorIsInherited) {
    const std::string sProgram = script("prog", 0);
    const std::string sOut = m_oDir / "out";
    const std::string sErr = m_oDir / "err";
    sys::ScopedFd oOut = openOutput(sOut);
    sys::ScopedFd oIn(open("/dev/null", O_RDONLY | O_CLOEXEC));
    // The child's standard error is ours: point ours at a file for the duration.
    sys::ScopedFd oSavedErr(fcntl(2, F_DUPFD_CLOEXEC, 3));
    {
        sys::ScopedFd oErr = openOutput(sErr);
        ASSERT_EQ(dup2(oErr.get(), 2), 2);
    }
    int nStatus = -2;
    const bool bStarted = VornExecuteProgramExLinuxHack(sProgram, {sProgram}, "", oIn.get(), oOut.get(), true,
                                                        nullptr, &nStatus, false, nullptr);
    dup2(oSavedErr.get(), 2);
    EXPECT_TRUE(bStarted);
    EXPECT_EQ(readFile(sOut), "package output\n");
    EXPECT_EQ(readFile(sErr), "package error output\n");
}

TEST_F(ProcessRunnerTest, StandardDescriptorsAsRedirectionMeanNoRedirection) {
    // The program reports where its descriptors 0 and 1 lead; they must be ours.
    const std::string sProgram = m_oDir / "where";
    writeFile(sProgram,
              "#!/bin/sh\nx=$(readlink /proc/$$/fd/0 /proc/$$/fd/1)\necho \"$x\" > \"$KIVO_TEST_RECORD\"\n",
              0755);
    int nStatus = -2;
    EXPECT_TRUE(runCommandLine(sProgram, 0, 1, true, nullptr, &nStatus, false));
    EXPECT_EQ(nStatus, 0);
    char szIn[4096] = {0};
    char szOut[4096] = {0};
    ASSERT_GT(readlink("/proc/self/fd/0", szIn, sizeof szIn - 1), 0);
    ASSERT_GT(readlink("/proc/self/fd/1", szOut, sizeof szOut - 1), 0);
    EXPECT_EQ(readFile(m_sRecord), std::string(szIn) + "\n" + szOut + "\n");
}

TEST_F(ProcessRunnerTest, OnlyStandardDescriptorsAreInherited) {
    // The shell lists its own descriptors; besides the inherited ones it holds only its script.
    const std::string sProgram = m_oDir / "fds";
    writeFile(
        sProgram,
        "#!/bin/sh\nfind /proc/$$/fd -mindepth 1 -maxdepth 1 -fprintf \"$KIVO_TEST_RECORD\" '%f %l\\n'\n",
        0755);
    std::set<int> oInheritable;
    for (int hFd = 3; hFd < 1024; ++hFd) {
        const int nFlags = fcntl(hFd, F_GETFD);
        if (nFlags >= 0 && (nFlags & FD_CLOEXEC) == 0) oInheritable.insert(hFd);
    }
    const std::string sOut = m_oDir / "out";
    sys::ScopedFd oOut = openOutput(sOut);
    int nStatus = -2;
    EXPECT_TRUE(VornExecuteProgramExLinuxHack(sProgram, {sProgram}, "", -1, oOut.get(), true, nullptr,
                                              &nStatus, false, nullptr));
    EXPECT_EQ(nStatus, 0);
    const std::string sListing = readFile(m_sRecord);
    for (const std::string& sLine : kivotest::lines(sListing)) {
        const int hFd = std::stoi(sLine);
        const std::string sTarget = sLine.substr(sLine.find(' ') + 1);
        if (hFd <= 2 || oInheritable.count(hFd) != 0) continue;
        EXPECT_EQ(sTarget, sProgram) << "inherited descriptor " << sLine << "\n" << sListing;
    }
    EXPECT_NE(sListing.find("1 " + sOut), std::string::npos) << sListing;
}

TEST_F(ProcessRunnerTest, LdPreloadIsRemovedOnlyByTheGeneralRunner) {
    const std::string sProgram = m_oDir / "env";
    writeFile(sProgram, "#!/bin/sh\necho \"${LD_PRELOAD-unset}\" >> \"$KIVO_TEST_RECORD\"\n", 0755);
    setenv("LD_PRELOAD", "", 1);
    int nStatus = -2;
    EXPECT_TRUE(runCommandLine(sProgram, -1, -1, true, nullptr, &nStatus, false));
    EXPECT_TRUE(VornExecuteProgramExLinuxHack2(sProgram, {"setup.sh"}, "x", "", &nStatus, nullptr));
    unsetenv("LD_PRELOAD");
    EXPECT_EQ(readFile(m_sRecord), "unset\n\n");
}

TEST_F(ProcessRunnerTest, NoWaitReturnsPidAndLeavesStatusAlone) {
    const std::string sProgram = script("prog", 9);
    int nPid = -1;
    int nStatus = 4711;
    EXPECT_TRUE(runCommandLine(sProgram, -1, -1, false, &nPid, &nStatus, false));
    EXPECT_EQ(nStatus, 4711);
    ASSERT_GT(nPid, 0);
    int nWait = 0;
    ASSERT_EQ(waitpid(nPid, &nWait, 0), nPid);
    EXPECT_TRUE(WIFEXITED(nWait));
    EXPECT_EQ(WEXITSTATUS(nWait), 9);
}

TEST_F(ProcessRunnerTest, SetupFormTruncatesOutputFileAndCatchesBothStreams) {
    const std::string sProgram = script("setup.sh", 21);
    const std::string sOut = m_oDir / "setup log";
    writeFile(sOut, std::string(10000, 'x'));
    int nStatus = -2;
    int nStartErrno = -2;
    EXPECT_TRUE(VornExecuteProgramExLinuxHack2(sProgram, {"setup.sh", "-a"}, sProgram + " -a", sOut, &nStatus,
                                               &nStartErrno));
    EXPECT_EQ(nStatus, 21);
    EXPECT_EQ(nStartErrno, 0);
    EXPECT_EQ(readFile(sOut), "package output\npackage error output\n");
}

TEST_F(ProcessRunnerTest, SetupFormReportsStartFailureAndSignal) {
    int nStatus = -2;
    int nStartErrno = 0;
    EXPECT_TRUE(VornExecuteProgramExLinuxHack2(m_oDir / "no-setup.sh", {"setup.sh"}, "x", "", &nStatus,
                                               &nStartErrno));
    EXPECT_EQ(nStatus, -1);
    EXPECT_EQ(nStartErrno, ENOENT);
    const std::string sKilled = script("killed", -SIGKILL);
    EXPECT_TRUE(VornExecuteProgramExLinuxHack2(sKilled, {"setup.sh"}, "x", "", &nStatus, nullptr));
    EXPECT_EQ(nStatus, -1);
}

TEST_F(ProcessRunnerTest, LogsTheRunAndItsDecodedStatus) {
    LogCapture oLog;
    const std::string sProgram = script("prog", 3);
    int nStatus = -2;
    EXPECT_TRUE(runCommandLine(sProgram + " -q", -1, -1, true, nullptr, &nStatus, false));
    EXPECT_TRUE(oLog.has(4, "VornExecuteProgramEx: Executing |" + sProgram + " -q|")) << oLog.all();
    EXPECT_TRUE(oLog.has(5, "VornExecuteProgram: argv[0] = " + sProgram)) << oLog.all();
    EXPECT_TRUE(oLog.has(5, "VornExecuteProgram: argv[1] = -q")) << oLog.all();
    EXPECT_TRUE(oLog.has(5, " completed with status 3")) << oLog.all();
    EXPECT_TRUE(VornExecuteProgramExLinuxHack2(sProgram, {"setup.sh"}, "x", "", &nStatus, nullptr));
    EXPECT_TRUE(oLog.has(4, "VornExecuteProgramExLinuxHack2: process completed with status 3")) << oLog.all();
}

// A child that took the logger's lock, or any lock another thread held at the fork, would hang.
TEST_F(ProcessRunnerTest, ChildrenStartWhileOtherThreadsLogAndAllocate) {
    LogCapture oLog;
    std::atomic<bool> bStop{false};
    std::vector<std::thread> oThreads;
    for (int i = 0; i < 4; ++i) {
        oThreads.emplace_back([&bStop] {
            while (!bStop.load()) {
                VLOG(9) << "busy thread " << std::string(200, 'y');
            }
        });
    }
    int nFailures = 0;
    for (int i = 0; i < 100; ++i) {
        int nStatus = -2;
        if (!runCommandLine("/bin/true", -1, -1, true, nullptr, &nStatus, false) || nStatus != 0) {
            ++nFailures;
        }
    }
    bStop = true;
    for (std::thread& t : oThreads) t.join();
    EXPECT_EQ(nFailures, 0);
}

TEST_F(ProcessRunnerTest, HostSignalMaskAndIgnoredSigpipeDoNotReachTheProgram) {
    const std::string sProgram = m_oDir / "sig";
    writeFile(sProgram, "#!/bin/sh\ngrep -E '^Sig(Blk|Ign):' /proc/self/status > \"$KIVO_TEST_RECORD\"\n",
              0755);
    sigset_t oBlock;
    sigset_t oOld;
    sigemptyset(&oBlock);
    sigaddset(&oBlock, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &oBlock, &oOld);
    struct sigaction oIgnore {};
    struct sigaction oOldPipe {};
    struct sigaction oOldUsr1 {};
    struct sigaction oCatch {};
    struct sigaction oOldUsr2 {};
    oIgnore.sa_handler = SIG_IGN;
    oCatch.sa_handler = [](int) {};
    sigaction(SIGPIPE, &oIgnore, &oOldPipe);
    sigaction(SIGUSR1, &oIgnore, &oOldUsr1);
    sigaction(SIGUSR2, &oCatch, &oOldUsr2);
    int nStatus = -2;
    EXPECT_TRUE(runCommandLine(sProgram, -1, -1, true, nullptr, &nStatus, false));
    sigaction(SIGPIPE, &oOldPipe, nullptr);
    sigaction(SIGUSR1, &oOldUsr1, nullptr);
    sigaction(SIGUSR2, &oOldUsr2, nullptr);
    pthread_sigmask(SIG_SETMASK, &oOld, nullptr);
    const std::string sStatus = readFile(m_sRecord);
    EXPECT_NE(sStatus.find("SigBlk:\t0000000000000000"), std::string::npos) << sStatus;
    // grep itself is the process read; SIGPIPE (bit 13) must not be ignored in it.
    const size_t nIgn = sStatus.find("SigIgn:\t");
    ASSERT_NE(nIgn, std::string::npos);
    const unsigned long long nMask = std::stoull(sStatus.substr(nIgn + 8, 16), nullptr, 16);
    EXPECT_EQ(nMask & (1ULL << (SIGPIPE - 1)), 0ULL) << sStatus;
    // Another ignored signal stays ignored; a caught one is at its default.
    EXPECT_NE(nMask & (1ULL << (SIGUSR1 - 1)), 0ULL) << sStatus;
    EXPECT_EQ(nMask & (1ULL << (SIGUSR2 - 1)), 0ULL) << sStatus;
}

TEST(ProcessRunnerProgramTest, OutcomesOfAProgram) {
    TempDir oDir;
    const std::string sPlainFile = oDir / "plain";
    writeFile(sPlainFile, "not a program\n", 0600);
    struct Case {
        const char* pszName;
        std::string sPath;
        std::vector<VornSupport::VornString> oArgs;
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
        // The program is run by path only: a bare name is not looked up through PATH.
        {"bare name", "sh", {"sh", "-c", "exit 0"}, false, ENOENT, ENOENT},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        ProcessRunner oProgram(oCase.sPath, oCase.oArgs);
        ASSERT_TRUE(oProgram.run());
        EXPECT_EQ(oCase.bExited, oProgram.exitedNormally());
        EXPECT_EQ(oCase.nExitCode, oProgram.exitCode());
        EXPECT_EQ(oCase.nExecErrno, oProgram.execErrno());
        EXPECT_EQ(oCase.bExited && oCase.nExitCode == 0, oProgram.succeeded());
        EXPECT_NE(std::string::npos, oProgram.describe().find(oCase.sPath));
    }
}

TEST(ProcessRunnerProgramTest, ArgumentsAreNotSplitAndInputIsEmpty) {
    ProcessRunner oProgram("/bin/sh",
                           {"sh", "-c", "printf '%s|' \"$@\"; read x || echo \"eof[$x]\"", "sh", "a b", "*"});
    VornSupport::VornString sOutput;
    ASSERT_TRUE(oProgram.run(&sOutput));
    EXPECT_EQ("a b|*|eof[]\n", sOutput);
}

TEST(ProcessRunnerProgramTest, LargeOutputOnBothStreamsDoesNotBlock) {
    ProcessRunner oProgram("/bin/sh",
                           {"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; exit 3"});
    VornSupport::VornString sOutput;
    VornSupport::VornString sErrors;
    ASSERT_TRUE(oProgram.run(&sOutput, &sErrors));
    EXPECT_EQ(300000u, sOutput.size());
    EXPECT_EQ(200000u, sErrors.size());
    EXPECT_EQ(3, oProgram.exitCode());
}

}  // namespace
