// Runs outside the sandbox, after SandboxTest: nothing written inside the namespace is visible here,
// and the runner never runs a command when it cannot make the namespace. Only looks, never writes,
// outside its own temporary directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "sandbox/SandboxCheck.h"
#include "sandbox/SandboxMarker.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

TEST(SandboxLeakTest, MarkersWrittenInsideTheSandboxAreAbsent) {
    for (const char* pDir : kivo_sandbox::kMarkerDirs) {
        const std::string sPath = std::string(pDir) + "/" + kivo_sandbox::kMarkerName;
        struct stat oStat;
        EXPECT_NE(0, ::lstat(sPath.c_str(), &oStat)) << sPath << " leaked out of the sandbox";
    }
    struct stat oStat;
    EXPECT_NE(0, ::lstat("/var/lib/kivo-sandbox", &oStat));
    EXPECT_NE(0, ::lstat(kivo_sandbox::kRpmPrefix, &oStat));
}

TEST(SandboxLeakTest, RealSystemKeepsItsOwnPrograms) {
    const char* const apNames[] = {"reboot", "chkconfig", "update-rc.d", "shutdown", "halt", "poweroff"};
    for (const char* pName : apNames) {
        for (const std::string sDir : {"/sbin/", "/usr/sbin/"}) {
            EXPECT_FALSE(kivo_sandbox::isStub(sDir + pName, pName)) << sDir << pName;
        }
    }
    for (const char* pPath : {"/bin/systemctl", "/usr/bin/systemctl"}) {
        EXPECT_FALSE(kivo_sandbox::isStub(pPath, "systemctl")) << pPath;
    }
    EXPECT_NE("tmpfs", kivo_sandbox::mountTypeAt("/etc/init.d"));
}

TEST(SandboxLeakTest, RunnerSkipsWithoutRunningWhenNoNamespaceCanBeMade) {
    kivo_test::TempDir oDir("sandbox-leak");
    ASSERT_FALSE(oDir.path().empty());
    // An unshare that always fails stands in for a kernel or container that forbids namespaces.
    const std::string sUnshare = oDir.file("unshare");
    std::ofstream(sUnshare) << "#!/bin/sh\necho 'unshare: Operation not permitted' >&2\nexit 1\n";
    ASSERT_EQ(0, ::chmod(sUnshare.c_str(), 0755));
    const std::string sWitness = oDir.file("command-ran");

    const std::string sRunner = std::string(KIVO_SOURCE_DIR) + "/tests/sandbox/run";
    const std::string sPath = "PATH=" + oDir.path() + ":/usr/bin:/bin:/usr/sbin:/sbin";
    std::vector<std::string> vArgs = {"/bin/bash", sRunner, "/usr/bin/touch", sWitness};
    std::vector<char*> vArgv;
    for (std::string& s : vArgs) {
        vArgv.push_back(s.data());
    }
    vArgv.push_back(nullptr);
    std::string sEnv = sPath;
    char* apEnv[] = {sEnv.data(), nullptr};
    pid_t nPid = -1;
    // The runner's reason for skipping is expected here; keep it out of the test log.
    posix_spawn_file_actions_t oActions;
    posix_spawn_file_actions_init(&oActions);
    posix_spawn_file_actions_addopen(&oActions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int nError = ::posix_spawn(&nPid, "/bin/bash", &oActions, nullptr, vArgv.data(), apEnv);
    posix_spawn_file_actions_destroy(&oActions);
    ASSERT_EQ(0, nError);
    int nStatus = 0;
    ASSERT_EQ(nPid, ::waitpid(nPid, &nStatus, 0));
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(77, WEXITSTATUS(nStatus));
    EXPECT_NE(0, ::access(sWitness.c_str(), F_OK)) << "the command ran without a sandbox";
}

}  // namespace
