// The launcher against the real library on the sandbox's system paths: the start by the boot-time
// script, the live progress line, and the exit codes of real runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/SandboxCheck.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "unit/platform/PlatformTestSupport.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::HeldLock;
using launcher_test::Outcome;
using launcher_test::Program;
using launcher_test::readFile;
using launcher_test::run;
using launcher_test::SystemLogSocket;
using launcher_test::waitUntil;
using launcher_test::writeFile;

const fs::path kRunningLog = "/var/log/BAUpdate.xml";
const fs::path kLockFile = "/var/lock/kivo.tmp";
const fs::path kScript = "/etc/init.d/qsm_ux_bundleapp";

// A self-contained package that records each run in state/runs; on its first run it exits with
// nFirstExit, after waiting for state/gate when bWaitFirst. Later runs wait for state/gate when
// bWaitLater, then exit 0. Waiting ends early when the state directory goes.
std::string packageScript(int nFirstExit, bool bWaitFirst, bool bWaitLater, double nSleep = 0) {
    const std::string sWait =
        "    i=0\n"
        "    while [ -d \"$state\" ] && [ ! -e \"$state/gate\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + "
        "1)); done\n";
    return "#!/bin/sh\n"
           "state=$(dirname \"$0\")/state\n"
           "echo run >> \"$state/runs\"\n"
           "sleep " +
           std::to_string(nSleep) +
           "\n"
           "if [ ! -e \"$state/first\" ]; then\n"
           "    : > \"$state/first\"\n" +
           (bWaitFirst ? sWait : "") + "    exit " + std::to_string(nFirstExit) +
           "\n"
           "fi\n" +
           (bWaitLater ? sWait : "") + "exit 0\n";
}

// A bundle directory with one package per script, in order, and its state directory.
class TestBundle {
public:
    struct Package {
        std::string sName;
        std::string sScript;
    };

    explicit TestBundle(const std::vector<Package>& oPackages, const char* pszOs = "LIN") {
        fs::create_directory(state());
        std::string sContents;
        int n = 0;
        for (const Package& oPackage : oPackages) {
            writeFile(m_oDir / oPackage.sName, oPackage.sScript, true);
            sContents += "<Package releaseID=\"PKG" + std::to_string(++n) + "\" path=\"" + oPackage.sName +
                         "\" packageType=\"LLXP\"/>";
        }
        writeFile(m_oDir / "bundle.xml", "<?xml version=\"1.0\"?>\n<SoftwareBundle><Contents>" + sContents +
                                             "</Contents><TargetOSes><OperatingSystem osCode=\"" + pszOs +
                                             "\"/></TargetOSes></SoftwareBundle>\n");
    }
    // Waiting packages go on, so that nothing outlives the test.
    ~TestBundle() { openGate(); }
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    std::vector<std::string> location() const {
        return {"bundlepath=" + m_oDir.path(), "bundle=bundle.xml", "zetusrinfo=launcher-test"};
    }
    fs::path state() const { return m_oDir / "state"; }
    void openGate() const { writeFile(state() / "gate", ""); }
    // How often the packages ran.
    size_t runs() const {
        const std::string sRuns = readFile(state() / "runs");
        return static_cast<size_t>(std::count(sRuns.begin(), sRuns.end(), '\n'));
    }

private:
    kivo_test::TempDir m_oDir{"launcherbundle"};
};

std::vector<std::string> plus(std::vector<std::string> oFirst, const std::vector<std::string>& oSecond) {
    oFirst.insert(oFirst.end(), oSecond.begin(), oSecond.end());
    return oFirst;
}

// The value of the result attribute of SMStatus in a log text, "" when there is none.
std::string statusOf(const std::string& sLog) {
    const std::string sKey = "<SMStatus result=\"";
    const size_t nStart = sLog.find(sKey);
    if (nStart == std::string::npos) return "";
    const size_t nEnd = sLog.find('"', nStart + sKey.size());
    return sLog.substr(nStart + sKey.size(), nEnd - nStart - sKey.size());
}

class LauncherSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kivo_sandbox::insideSandbox())
            << "this test works on system paths and must run under tests/sandbox/run (kivo_add_test SANDBOX)";
        // Launchers that went to the background become this process's children, so they can be
        // waited for and none outlives the test.
        ASSERT_EQ(0, ::prctl(PR_SET_CHILD_SUBREAPER, 1));
        std::error_code oError;
        for (const fs::path& oPath : {kRunningLog, kLockFile, kScript}) fs::remove(oPath, oError);
    }
    void TearDown() override {
        const bool bAllEnded = waitUntil(
            [] {
                while (::waitpid(-1, nullptr, WNOHANG) > 0) {
                }
                return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
            },
            60);
        EXPECT_TRUE(bAllEnded) << "a launcher in the background did not end";
    }

    static std::string launcherDirectory() { return fs::path(KIVO_RUNKIVO_PATH).parent_path().string(); }
    // The environment the boot-time script gives the launcher.
    static std::vector<std::string> scriptEnvironment() {
        return {"PROGRAM_PATH=" + launcherDirectory(), "PROGRAM_BIN=runkivo"};
    }
};

TEST_F(LauncherSandboxTest, BootTimeStartReturnsAtOnceWhileTheResumeFinishesInTheBackground) {
    // The package asks to run again after the reboot and then waits for the gate: the resume is
    // still running when the script's start must already have returned.
    const TestBundle oBundle({{"STAGED.BIN", packageScript(4, false, true)}});
    const Outcome oUpdate = run(KIVO_RUNKIVO_PATH, plus(plus({"kivo", "zetcmd=update"}, oBundle.location()),
                                                        {"updateid=boot-test", "reboot=true"}));
    ASSERT_EQ(5, oUpdate.nExit) << oUpdate.sOut << oUpdate.sErr;
    ASSERT_TRUE(fs::exists(kScript)) << "the update installs the boot-time script";
    ASSERT_TRUE(fs::exists(kRunningLog));
    ASSERT_EQ(1u, oBundle.runs());
    const std::string sScript = readFile(kScript);
    ASSERT_NE(std::string::npos, sScript.find("PROGRAM_PATH=" + launcherDirectory())) << sScript;
    ASSERT_NE(std::string::npos, sScript.find("START_DAEMON ${PROGRAM_DAEMON} kivo zetcmd=resume"))
        << sScript;

    SystemLogSocket oSystemLog;
    ASSERT_TRUE(oSystemLog.bound());
    const std::string sOldBootId = readFile("/proc/sys/kernel/random/boot_id");
    ASSERT_TRUE(launcher_test::newBootId());
    ASSERT_NE(sOldBootId, readFile("/proc/sys/kernel/random/boot_id"));

    const Outcome oFirst = run(KIVO_RUNKIVO_PATH, {"kivo", "zetcmd=resume"}, scriptEnvironment(), 10);
    EXPECT_EQ(0, oFirst.nExit) << oFirst.sErr;
    EXPECT_LT(oFirst.nSeconds, 5.0) << "the start must not wait for the resume";
    EXPECT_EQ("", oFirst.sOut);
    ASSERT_TRUE(waitUntil([&] { return oBundle.runs() == 2; }, 30)) << "the resume did not start the package";
    EXPECT_TRUE(oSystemLog.waitFor("resuming the update in the background", 10)) << oSystemLog.messages();

    // A second start while the first resume runs is refused and leaves it alone.
    const Outcome oSecond = run(KIVO_RUNKIVO_PATH, {"kivo", "zetcmd=resume"}, scriptEnvironment(), 10);
    EXPECT_EQ(0, oSecond.nExit) << oSecond.sErr;
    EXPECT_LT(oSecond.nSeconds, 5.0);
    EXPECT_TRUE(oSystemLog.waitFor("resume answered status 3077", 30)) << oSystemLog.messages();
    EXPECT_EQ(2u, oBundle.runs());
    EXPECT_TRUE(fs::exists(kRunningLog));
    EXPECT_FALSE(fs::exists("/var/log/boot-test.xml"));

    oBundle.openGate();
    ASSERT_TRUE(waitUntil([] { return fs::exists("/var/log/boot-test.xml") && !fs::exists(kLockFile); }, 60))
        << oSystemLog.messages();
    EXPECT_FALSE(fs::exists(kRunningLog));
    EXPECT_EQ("0", statusOf(readFile("/var/log/boot-test.xml"))) << readFile("/var/log/boot-test.xml");
    EXPECT_FALSE(fs::exists(kScript)) << "the finished resume removes the boot-time script";
    EXPECT_TRUE(oSystemLog.waitFor("resume answered status 0", 10)) << oSystemLog.messages();
    EXPECT_EQ(2u, oBundle.runs());
}

TEST_F(LauncherSandboxTest, StartedAnyOtherWayTheLauncherAnswersOnStandardOutput) {
    const std::vector<std::vector<std::string>> kEnvironments = {
        {},
        {"PROGRAM_PATH=/usr/bin", "PROGRAM_BIN=runkivo"},
        {"PROGRAM_PATH=" + launcherDirectory()},
    };
    for (const std::vector<std::string>& oEnvironment : kEnvironments) {
        SCOPED_TRACE(oEnvironment.empty() ? "no script variables" : oEnvironment.front());
        const Outcome oOutcome = run(KIVO_RUNKIVO_PATH, {"kivo", "zetcmd=resume"}, oEnvironment);
        EXPECT_EQ(7, oOutcome.nExit) << oOutcome.sErr;
        EXPECT_EQ("3080", statusOf(oOutcome.sOut)) << oOutcome.sOut;
    }
}

TEST_F(LauncherSandboxTest, WatchShowsTheRunningPackageAndThePercentage) {
    const TestBundle oBundle(
        {{"one.BIN", packageScript(0, false, false, 1)}, {"two.BIN", packageScript(0, false, false, 1)}});
    const Outcome oOutcome = run(
        KIVO_RUNKIVO_PATH, plus(plus({"--watch", "--summary", "kivo", "zetcmd=update"}, oBundle.location()),
                                {"updateid=watch-test"}));
    ASSERT_EQ(0, oOutcome.nExit) << oOutcome.sOut << oOutcome.sErr;
    // Standard error is no terminal here: one line each time the state changes.
    EXPECT_NE(std::string::npos, oOutcome.sErr.find("[  0%] PKG1 one.BIN  0:0")) << oOutcome.sErr;
    EXPECT_NE(std::string::npos, oOutcome.sErr.find("[ 50%] PKG2 two.BIN  0:0")) << oOutcome.sErr;
    EXPECT_EQ(std::string::npos, oOutcome.sErr.find('\r')) << oOutcome.sErr;
    EXPECT_NE(std::string::npos, oOutcome.sOut.find("  Status    0 (success): Success.\n")) << oOutcome.sOut;
    EXPECT_NE(std::string::npos, oOutcome.sOut.find("PKG2     XUP   complete  0     success  two.BIN"))
        << oOutcome.sOut;
}

// The sandbox's reboot program replaced, for as long as this object lives, by one that does what a
// shutdown does to the processes: SIGTERM and then SIGHUP to the caller's process group, at once.
// The reboot is not skipped meanwhile.
class ShutdownOnReboot {
public:
    ShutdownOnReboot() : m_sStub(readFile(kReboot)) {
        writeFile(kReboot,
                  "#!/bin/sh\n"
                  "trap '' TERM HUP\n"
                  "set -- $(cat /proc/$PPID/stat)\n"
                  "kill -TERM -$5\n"
                  "kill -HUP -$5\n"
                  "echo stopped >> " +
                      (m_oDir / "signalled") + "\n",
                  true);
        ::unsetenv("KIVO_SKIP_REBOOT");
    }
    ~ShutdownOnReboot() {
        ::setenv("KIVO_SKIP_REBOOT", "1", 1);
        writeFile(kReboot, m_sStub, true);
    }
    ShutdownOnReboot(const ShutdownOnReboot&) = delete;
    ShutdownOnReboot& operator=(const ShutdownOnReboot&) = delete;

    // How often the shutdown's signals were sent.
    size_t shutdowns() const {
        const std::string sText = readFile(m_oDir / "signalled");
        return static_cast<size_t>(std::count(sText.begin(), sText.end(), '\n'));
    }

private:
    static constexpr const char* kReboot = "/sbin/reboot";
    kivo_test::TempDir m_oDir{"shutdown"};
    std::string m_sStub;
};

TEST_F(LauncherSandboxTest, AnswerOfAnUpdateThatRebootsOutlastsTheShutdownsSignals) {
    const ShutdownOnReboot oShutdown;
    const std::vector<std::vector<std::string>> kOptions = {{}, {"--watch"}};
    for (const std::vector<std::string>& oOptions : kOptions) {
        SCOPED_TRACE(oOptions.empty() ? "plain" : oOptions.front());
        std::error_code oError;
        for (const fs::path& oPath : {kRunningLog, kScript}) fs::remove(oPath, oError);
        const TestBundle oBundle({{"bios.BIN", packageScript(2, false, false)}});
        Program oUpdate(KIVO_RUNKIVO_PATH,
                        plus(plus(plus(oOptions, {"kivo", "zetcmd=update"}), oBundle.location()),
                             {"updateid=reboot-test", "reboot=true"}),
                        {}, true);
        const Outcome oOutcome = oUpdate.wait(60);
        EXPECT_EQ(5, oOutcome.nExit) << oOutcome.sErr;
        EXPECT_EQ("3082", statusOf(oOutcome.sOut)) << oOutcome.sOut;
        EXPECT_EQ(oOutcome.sOut.size() - std::string("</BundleLog>\n").size(),
                  oOutcome.sOut.rfind("</BundleLog>\n"))
            << "the whole answer: " << oOutcome.sOut;
    }
    EXPECT_EQ(2u, oShutdown.shutdowns());
}

// Power lost while a package ran: the log says packages are running, but nobody holds the lock.
// The watcher's progress calls must not take that log for an abandoned one before the resume has
// the lock.
TEST_F(LauncherSandboxTest, WatchedResumeContinuesAnInterruptedUpdate) {
    const TestBundle oBundle({{"flash.BIN", packageScript(0, true, false)}});
    {
        Program oUpdate(KIVO_RUNKIVO_PATH,
                        plus(plus({"kivo", "zetcmd=update"}, oBundle.location()), {"updateid=lost-power"}));
        ASSERT_TRUE(waitUntil([&] { return oBundle.runs() == 1; }, 30));
        oUpdate.kill();
    }
    oBundle.openGate();
    ASSERT_NE(std::string::npos, readFile(kRunningLog).find("stable=\"false\"")) << readFile(kRunningLog);

    const Outcome oResume = run(KIVO_RUNKIVO_PATH, {"--watch", "kivo", "zetcmd=resume"});
    EXPECT_EQ(0, oResume.nExit) << oResume.sOut << oResume.sErr;
    EXPECT_EQ("0", statusOf(oResume.sOut)) << oResume.sOut;
    EXPECT_EQ(2u, oBundle.runs());
    EXPECT_TRUE(fs::exists("/var/log/lost-power.xml"));
}

TEST_F(LauncherSandboxTest, ExitCodesFollowTheStatusOfRealRuns) {
    struct Case {
        const char* pszName;
        int nPackageExit;     // of the one package; -1 for a bundle that names a missing file
        const char* pszOs;    // the bundle's operating system
        const char* pszCall;  // zetcmd, with reboot=false for update
        bool bForeignLock;
        const char* pszStatus;
        int nExit;
    };
    const Case kCases[] = {
        {"success", 0, "LIN", "update", false, "0", 0},
        {"package failed", 1, "LIN", "update", false, "3072", 4},
        {"reboot required", 2, "LIN", "update", false, "3073", 5},
        {"another update holds the lock", 0, "LIN", "update", true, "3077", 6},
        {"bundle for another operating system", 0, "WIN", "validate", false, "3076", 7},
        {"package file missing", -1, "LIN", "validate", false, "3075", 4},
        {"nothing to resume", 0, "LIN", "resume", false, "3080", 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::error_code oError;
        fs::remove(kRunningLog, oError);
        const TestBundle oBundle({{"pkg.BIN", packageScript(c.nPackageExit, false, false)}}, c.pszOs);
        if (c.nPackageExit == -1) fs::remove(oBundle.state().parent_path() / "pkg.BIN");
        std::vector<std::string> oArguments{"kivo", std::string("zetcmd=") + c.pszCall};
        if (std::string(c.pszCall) != "resume") oArguments = plus(oArguments, oBundle.location());
        // The library's update lock, held the way another update process holds it.
        std::unique_ptr<HeldLock> pLock;
        if (c.bForeignLock) {
            pLock = std::make_unique<HeldLock>(kLockFile.string(), F_OFD_SETLK, true);
            ASSERT_TRUE(pLock->held());
        }
        const Outcome oPlain = run(KIVO_RUNKIVO_PATH, oArguments);
        EXPECT_EQ(c.pszStatus, statusOf(oPlain.sOut)) << oPlain.sOut << oPlain.sErr;
        EXPECT_EQ(c.nExit, oPlain.nExit) << oPlain.sErr;
    }
}

}  // namespace
