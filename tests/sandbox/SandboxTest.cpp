// Runs under tests/sandbox/run: the namespace hides every system path the library touches.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/SandboxCheck.h"
#include "sandbox/SandboxMarker.h"

namespace {

struct RunResult {
    int nExitCode = -1;
    std::string sOutput;
};

// Runs argv[0] (an absolute path) with the given environment and collects its standard output.
RunResult runProgram(const std::vector<std::string>& vArgs, const std::vector<std::string>& vEnv) {
    std::vector<char*> vArgv;
    for (const std::string& s : vArgs) {
        vArgv.push_back(const_cast<char*>(s.c_str()));
    }
    vArgv.push_back(nullptr);
    std::vector<char*> vEnvp;
    for (const std::string& s : vEnv) {
        vEnvp.push_back(const_cast<char*>(s.c_str()));
    }
    vEnvp.push_back(nullptr);

    RunResult oResult;
    int anPipe[2];
    if (::pipe2(anPipe, O_CLOEXEC) != 0) {
        return oResult;
    }
    posix_spawn_file_actions_t oActions;
    posix_spawn_file_actions_init(&oActions);
    posix_spawn_file_actions_adddup2(&oActions, anPipe[1], STDOUT_FILENO);
    pid_t nPid = -1;
    const int nError = ::posix_spawn(&nPid, vArgv[0], &oActions, nullptr, vArgv.data(), vEnvp.data());
    posix_spawn_file_actions_destroy(&oActions);
    ::close(anPipe[1]);
    if (nError == 0) {
        char acBuffer[4096];
        ssize_t nRead;
        while ((nRead = ::read(anPipe[0], acBuffer, sizeof acBuffer)) > 0) {
            oResult.sOutput.append(acBuffer, static_cast<size_t>(nRead));
        }
        int nStatus = 0;
        if (::waitpid(nPid, &nStatus, 0) == nPid && WIFEXITED(nStatus)) {
            oResult.nExitCode = WEXITSTATUS(nStatus);
        }
    }
    ::close(anPipe[0]);
    return oResult;
}

std::string readFile(const std::string& sPath) {
    std::ifstream oFile(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

std::string lastLine(const std::string& sText) {
    std::string sTrimmed = sText;
    if (!sTrimmed.empty() && sTrimmed.back() == '\n') {
        sTrimmed.pop_back();
    }
    const size_t nPos = sTrimmed.rfind('\n');
    return nPos == std::string::npos ? sTrimmed : sTrimmed.substr(nPos + 1);
}

std::set<std::string> entriesOf(const std::string& sDir) {
    std::set<std::string> oNames;
    if (DIR* pDir = ::opendir(sDir.c_str())) {
        while (const dirent* pEntry = ::readdir(pDir)) {
            const std::string sName = pEntry->d_name;
            if (sName != "." && sName != "..") {
                oNames.insert(sName);
            }
        }
        ::closedir(pDir);
    }
    return oNames;
}

bool envSet(const char* pName) {
    const char* pValue = std::getenv(pName);
    return pValue != nullptr && *pValue != '\0';
}

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override { KIVO_ASSERT_IN_SANDBOX(); }
};

TEST_F(SandboxTest, SystemDirectoriesArePrivateEmptyTmpfs) {
    const char* const apDirs[] = {"/run",
                                  "/var/log",
                                  "/var/lock",
                                  "/var/lib/kivo",
                                  "/var/tmp",
                                  "/etc/init.d",
                                  kivo_sandbox::kRpmPrefix,
                                  kivo_sandbox::kRecordsDir,
                                  "/var/lib/rpm",
                                  "/dev",
                                  "/dev/shm"};
    for (const char* pDir : apDirs) {
        SCOPED_TRACE(pDir);
        bool bShared = true;
        EXPECT_EQ("tmpfs", kivo_sandbox::mountTypeAt(pDir, &bShared));
        EXPECT_FALSE(bShared);
    }
    // The marker test may have run first; nothing else is there. /var/lib/rpm holds the fresh
    // database and the records directory what the stubs wrote, so they are left out.
    const char* const apEmpty[] = {"/var/log",    "/var/lock",     "/var/tmp",
                                   "/etc/init.d", "/var/lib/kivo", kivo_sandbox::kRpmPrefix};
    for (const char* pDir : apEmpty) {
        std::set<std::string> oNames = entriesOf(pDir);
        oNames.erase(kivo_sandbox::kMarkerName);
        EXPECT_TRUE(oNames.empty()) << pDir << " holds " << *oNames.begin();
    }
}

TEST_F(SandboxTest, WritesToSystemDirectoriesSucceedInsideTheNamespace) {
    // SandboxLeakTest, outside the namespace, checks that none of these reached the real system.
    for (const char* pDir : kivo_sandbox::kMarkerDirs) {
        const std::string sPath = std::string(pDir) + "/" + kivo_sandbox::kMarkerName;
        std::ofstream oFile(sPath);
        oFile << "written inside the sandbox\n";
        oFile.close();
        EXPECT_TRUE(oFile.good()) << sPath;
        EXPECT_EQ("written inside the sandbox\n", readFile(sPath)) << sPath;
    }
}

TEST_F(SandboxTest, EnvironmentNamesTheSandboxPaths) {
    EXPECT_STREQ(kivo_sandbox::kRecordsDir, std::getenv("KIVO_SANDBOX_RECORDS"));
    EXPECT_STREQ(kivo_sandbox::kRpmPrefix, std::getenv("KIVO_SANDBOX_RPM_PREFIX"));
    const std::string sMode = std::getenv("KIVO_SANDBOX_MODE") ? std::getenv("KIVO_SANDBOX_MODE") : "";
    EXPECT_TRUE(sMode == "root" || sMode == "user") << sMode;
    EXPECT_EQ(0u, ::geteuid());
}

struct StubCase {
    const char* pPath;
    const char* pName;
    std::vector<std::string> vArgs;
    const char* pRecorded;
};

TEST_F(SandboxTest, StubsRecordTheirArgumentsAndDoNothingElse) {
    const StubCase aCases[] = {
        {"/sbin/reboot", "reboot", {}, ""},
        {"/usr/sbin/reboot", "reboot", {"-f", "now"}, "-f now"},
        {"/sbin/chkconfig", "chkconfig", {"--add", "kivo"}, "--add kivo"},
        {"/usr/sbin/chkconfig", "chkconfig", {"--del", "kivo"}, "--del kivo"},
        {"/sbin/update-rc.d", "update-rc.d", {"kivo", "defaults"}, "kivo defaults"},
        {"/usr/sbin/update-rc.d", "update-rc.d", {"-f", "kivo", "remove"}, "-f kivo remove"},
        {"/sbin/shutdown", "shutdown", {"-r", "now"}, "-r now"},
        {"/sbin/halt", "halt", {"-p"}, "-p"},
        {"/sbin/poweroff", "poweroff", {}, ""},
        {"/bin/systemctl", "systemctl", {"daemon-reload"}, "daemon-reload"},
        {"/usr/bin/systemctl", "systemctl", {"is-system-running"}, "is-system-running"},
    };
    const bool bNoChkconfig = envSet("KIVO_SANDBOX_NO_CHKCONFIG");
    for (const StubCase& oCase : aCases) {
        SCOPED_TRACE(oCase.pPath);
        if (bNoChkconfig && std::string(oCase.pName) == "chkconfig") {
            EXPECT_NE(0, ::access(oCase.pPath, F_OK));
            continue;
        }
        // Never start the real program: only a file that proves to be the stub is run.
        if (!kivo_sandbox::isStub(oCase.pPath, oCase.pName)) {
            ADD_FAILURE() << oCase.pPath << " is not the sandbox stub; not running it";
            continue;
        }
        std::vector<std::string> vArgs{oCase.pPath};
        vArgs.insert(vArgs.end(), oCase.vArgs.begin(), oCase.vArgs.end());
        // An empty environment: the stub records to its fixed directory all the same.
        const RunResult oResult = runProgram(vArgs, {});
        EXPECT_EQ(0, oResult.nExitCode);
        EXPECT_EQ("", oResult.sOutput);
        const std::string sLog = std::string(kivo_sandbox::kRecordsDir) + "/" + oCase.pName + ".log";
        EXPECT_EQ(oCase.pRecorded, lastLine(readFile(sLog)));
    }
}

TEST_F(SandboxTest, StubExitsWithTheStatusItIsGiven) {
    ASSERT_TRUE(kivo_sandbox::isStub("/usr/sbin/update-rc.d", "update-rc.d"));
    const std::string sExitFile = std::string(kivo_sandbox::kRecordsDir) + "/update-rc.d.exit";
    std::ofstream(sExitFile) << "3\n";
    EXPECT_EQ(3, runProgram({"/usr/sbin/update-rc.d", "kivo", "defaults"}, {}).nExitCode);
    ASSERT_EQ(0, ::unlink(sExitFile.c_str()));
    EXPECT_EQ(0, runProgram({"/usr/sbin/update-rc.d", "kivo", "defaults"}, {}).nExitCode);
}

TEST_F(SandboxTest, DevHoldsOnlyThePrivateNodes) {
    const std::set<std::string> oExpected = {"null", "zero", "full", "random", "urandom", "tty",    "ptmx",
                                             "pts",  "shm",  "fd",   "stdin",  "stdout",  "stderr", "mem"};
    EXPECT_EQ(oExpected, entriesOf("/dev"));

    std::ofstream("/dev/null") << "discarded";
    EXPECT_EQ("", readFile("/dev/null"));
    char acBytes[16] = {1};
    const int nZero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nZero, 0);
    EXPECT_EQ(static_cast<ssize_t>(sizeof acBytes), ::read(nZero, acBytes, sizeof acBytes));
    ::close(nZero);
    EXPECT_EQ(std::string(sizeof acBytes, '\0'), std::string(acBytes, sizeof acBytes));
    const int nRandom = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nRandom, 0);
    EXPECT_EQ(static_cast<ssize_t>(sizeof acBytes), ::read(nRandom, acBytes, sizeof acBytes));
    ::close(nRandom);
    char acLink[64] = {};
    ASSERT_GT(::readlink("/dev/fd", acLink, sizeof acLink - 1), 0);
    EXPECT_STREQ("/proc/self/fd", acLink);
}

TEST_F(SandboxTest, DevMemIsTheReadOnlyFixtureImage) {
    struct stat oMem;
    ASSERT_EQ(0, ::lstat("/dev/mem", &oMem));
    EXPECT_TRUE(S_ISREG(oMem.st_mode));
    const std::string sContent = readFile("/dev/mem");
    if (envSet("KIVO_SANDBOX_DEVMEM")) {
        const char* pImage = std::getenv("KIVO_SANDBOX_DEVMEM");
        struct stat oImage;
        ASSERT_EQ(0, ::stat(pImage, &oImage));
        EXPECT_EQ(oImage.st_dev, oMem.st_dev);
        EXPECT_EQ(oImage.st_ino, oMem.st_ino);
        EXPECT_EQ(readFile(pImage), sContent);
    } else {
        EXPECT_EQ(std::string(1 << 20, '\0'), sContent);
    }
    EXPECT_EQ(-1, ::open("/dev/mem", O_RDWR | O_CLOEXEC));
    EXPECT_EQ(EROFS, errno);
}

TEST_F(SandboxTest, BootIdIsTheGivenText) {
    if (!envSet("KIVO_SANDBOX_BOOT_ID")) {
        GTEST_SKIP() << "KIVO_SANDBOX_BOOT_ID is not set";
    }
    EXPECT_EQ(std::string(std::getenv("KIVO_SANDBOX_BOOT_ID")) + "\n",
              readFile("/proc/sys/kernel/random/boot_id"));
}

TEST_F(SandboxTest, RpmUsesTheEmptyPrivateDatabase) {
    if (::access("/usr/bin/rpm", X_OK) != 0) {
        GTEST_SKIP() << "rpm is not installed";
    }
    const RunResult oDbPath = runProgram({"/usr/bin/rpm", "--eval", "%_dbpath"}, {"HOME=/root"});
    EXPECT_EQ(0, oDbPath.nExitCode);
    EXPECT_EQ("/var/lib/rpm\n", oDbPath.sOutput);
    const RunResult oAll = runProgram({"/usr/bin/rpm", "-qa"}, {"HOME=/root"});
    EXPECT_EQ(0, oAll.nExitCode);
    EXPECT_EQ("", oAll.sOutput);
}

TEST_F(SandboxTest, InnerStageRefusesToRunInTheCallersNamespace) {
    // Run from here, where a fault could only touch this namespace.
    const std::string sBefore = readFile("/proc/self/mountinfo");
    const std::string sRunner = std::string(KIVO_SOURCE_DIR) + "/tests/sandbox/run";
    const RunResult oResult =
        runProgram({"/bin/bash", sRunner, "--kivo-sandbox-inner-stage", "/bin/true"}, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(2, oResult.nExitCode);
    EXPECT_EQ(sBefore, readFile("/proc/self/mountinfo"));
}

}  // namespace
