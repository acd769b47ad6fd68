// The reboot cycle and the function "resume", in the sandbox: an update that restarts the machine
// (the reboot stub records it), a new boot identifier for the boot that follows, then the launcher
// started as the boot-time script starts it.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/E2ESupport.h"
#include "functions/ExclusiveUpdateLock.h"
#include "support/LogCapture.h"

namespace e2e {
namespace {

// sPath with every link resolved; empty when it does not exist.
std::string canonicalPath(const std::string& sPath) {
    char szPath[PATH_MAX];
    return ::realpath(sPath.c_str(), szPath) != nullptr ? std::string(szPath) : std::string();
}

class ResumeE2ETest : public E2ETest {
protected:
    // An update that ends by restarting the machine; the pending log stays behind.
    LogView updateUntilReboot(const BundleBuilder& oBundle, const std::vector<std::string>& oExtra = {}) {
        std::vector<std::string> oArgs = {"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                          "bundle=bundle.xml", "zetusrinfo=admin", "reboot=true"};
        oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
        RebootStubAllowed oReboot;
        LogView oAnswer = call(oArgs);
        EXPECT_TRUE(pathExists(kRunningLog)) << oAnswer.xml();
        EXPECT_EQ(currentBootId(), recordedBootId(LogView::ofFile(kRunningLog)).value_or(""))
            << "the boot that asked for the reboot";
        return oAnswer;
    }
    // The boot-time resume after the restart: a new boot, then the launcher as the init script
    // runs it.
    LogView bootTimeResume() {
        newBoot();
        RebootStubAllowed oReboot;
        const LauncherResult oResult = runLauncher({"kivo", "zetcmd=resume"});
        EXPECT_TRUE(oResult.bExited);
        LogView oAnswer(oResult.sOutput);
        EXPECT_TRUE(oAnswer.wellFormed()) << oResult.sOutput;
        return oAnswer;
    }
    // The launcher's update with reboot=true, which installs the boot-time script; its status.
    int launcherUpdateUntilReboot(const BundleBuilder& oBundle, const std::string& sUpdateId) {
        RebootStubAllowed oReboot;
        const LauncherResult oUpdate =
            runLauncher({"kivo", "zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                         "zetusrinfo=u", "updateid=" + sUpdateId, "reboot=true"});
        EXPECT_TRUE(LogView(oUpdate.sOutput).wellFormed()) << oUpdate.sOutput;
        return LogView(oUpdate.sOutput).status();
    }
    static int rebootCount(const LogView& oLog) {
        return std::atoi(oLog.attr("/BundleLog/rebootCount", "rebootCount").value_or("0").c_str());
    }
};

TEST_F(ResumeE2ETest, RebootCycleRunsTheRestOfTheBundleAfterTheReboot) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).xupAgainAfterReboot("RAID", m_oDir.path() + "/raid-ran").xup("NIC", 0).write();

    const LogView oFirst = updateUntilReboot(oBundle, {"updateid=cycle"});
    EXPECT_EQ(3083, oFirst.status()) << "not all done, rebooting";
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "NIC -q"}), runs());
    EXPECT_EQ(1u, SandboxRecords::lines("reboot").size());
    EXPECT_TRUE(pathExists(kInitScript));
    EXPECT_EQ(1, rebootCount(LogView::ofFile(kRunningLog)));

    const LogView oFinal = bootTimeResume();
    EXPECT_EQ(0, oFinal.status()) << oFinal.xml();
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "NIC -q", "RAID -q"}), runs())
        << "only the package that asked to run again after the reboot runs again";
    EXPECT_EQ(1u, SandboxRecords::lines("reboot").size()) << "no further reboot";
    EXPECT_FALSE(pathExists(kInitScript));
    EXPECT_EQ((std::vector<std::string>{SandboxRecords::addLine(), SandboxRecords::delLine()}),
              SandboxRecords::lines(SandboxRecords::registrationStub()));
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_FALSE(pathExists(kLockFile));
    const LogView oStored = LogView::ofFile(storedLog("cycle"));
    EXPECT_EQ(0, oStored.status());
    EXPECT_EQ(1, rebootCount(oStored));
    EXPECT_FALSE(oStored.has("/BundleLog/Progress"));
}

// The whole boot path: the launcher applies the bundle and installs its script, then the init
// system's call of the script ("start") resumes the update.
TEST_F(ResumeE2ETest, InitScriptStartResumesTheUpdate) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).xup("NIC", 0).write();
    EXPECT_EQ(3082, launcherUpdateUntilReboot(oBundle, "boot"));
    ASSERT_TRUE(pathExists(kInitScript));
    ASSERT_EQ(0, runShell("sh -n " + kInitScript));

    newBoot();
    RebootStubAllowed oReboot;
    ProcessRunner oScript(kInitScript, {"qsm_ux_bundleapp", "start"});
    std::string sOutput;
    ASSERT_TRUE(oScript.run(&sOutput));
    EXPECT_EQ(0, oScript.exitCode()) << sOutput;
    // The launcher may go on in the background once the script returned: wait for the update's end.
    for (int nWait = 0; nWait < 600 && (pathExists(kRunningLog) || pathExists(kLockFile)); ++nWait)
        ::usleep(100000);
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_FALSE(pathExists(kInitScript)) << "the finished resume removes its service";
    EXPECT_EQ(0, LogView::ofFile(storedLog("boot")).status());
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "NIC -q"}), runs());
}

// At boot another runkivo may be in the middle of a call, a monitoring poll or a rollout asking for
// progress after the restart: the boot-time script still starts the resume. While that resume
// runs, a second start finds it by its pid file and returns 0 without starting another.
TEST_F(ResumeE2ETest, InitScriptStartResumesWhileAnotherRunkivoAnswersProgress) {
    // RAID asks to run again after the reboot, and then waits for the gate.
    const std::string sGate = m_oDir.path() + "/gate";
    const std::string sMarker = m_oDir.path() + "/raid-ran";
    BundleBuilder oBundle = bundle();
    oBundle
        .xup("RAID", 0,
             "if [ ! -f " + shellQuote(sMarker) + " ]; then touch " + shellQuote(sMarker) +
                 "; exit 4; fi\nn=0\nwhile [ ! -e " + shellQuote(sGate) +
                 " ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\nexit 0")
        .write();
    EXPECT_EQ(3083, launcherUpdateUntilReboot(oBundle, "busy"));
    ASSERT_TRUE(pathExists(kInitScript));
    newBoot();

    // A progress call of the launcher that stays in the middle of its answer: the pipe it writes to
    // is full and nobody reads it yet.
    int aPipe[2];
    ASSERT_EQ(0, ::pipe2(aPipe, O_CLOEXEC));
    ::fcntl(aPipe[1], F_SETFL, O_NONBLOCK);
    const std::string sFill(4096, 'x');
    while (::write(aPipe[1], sFill.data(), sFill.size()) > 0) {
    }
    ::fcntl(aPipe[1], F_SETFL, 0);
    const pid_t nProgress = ::fork();
    ASSERT_GE(nProgress, 0);
    if (nProgress == 0) {
        ::dup2(aPipe[1], 1);
        ::execl(KIVO_RUNKIVO_PATH, "runkivo", "kivo", "zetcmd=progress", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(aPipe[1]);
    const std::string sRunkivo = canonicalPath(KIVO_RUNKIVO_PATH);
    const std::string sProgressExe = "/proc/" + std::to_string(nProgress) + "/exe";
    for (int nWait = 0; nWait < 500 && canonicalPath(sProgressExe) != sRunkivo; ++nWait) ::usleep(10000);
    ASSERT_EQ(sRunkivo, canonicalPath(sProgressExe)) << "the progress call runs the launcher";

    RebootStubAllowed oReboot;
    ProcessRunner oStart(kInitScript, {"qsm_ux_bundleapp", "start"});
    std::string sOutput;
    ASSERT_TRUE(oStart.run(&sOutput));
    EXPECT_EQ(0, oStart.exitCode()) << sOutput;
    EXPECT_EQ("Starting QSM UX Bundle Applicator: \n", sOutput);

    // The resume waits in RAID: its pid file names it, and a second start leaves it alone.
    const std::string sPidFile = "/var/run/qsm_ux_bundleapp.pid";
    for (int nWait = 0; nWait < 300 && runs().size() < 2; ++nWait) ::usleep(10000);
    EXPECT_EQ((std::vector<std::string>{"RAID -q", "RAID -q"}), runs());
    ASSERT_TRUE(pathExists(sPidFile));
    const std::string sResumePid = readFile(sPidFile);
    EXPECT_EQ(sRunkivo, canonicalPath("/proc/" + sResumePid.substr(0, sResumePid.find('\n')) + "/exe"));
    ProcessRunner oAgain(kInitScript, {"qsm_ux_bundleapp", "start"});
    ASSERT_TRUE(oAgain.run(&sOutput));
    EXPECT_EQ(0, oAgain.exitCode()) << sOutput;
    EXPECT_EQ("QSM UX Bundle Applicator is already started", sOutput);

    writeFile(sGate, "");
    for (int nWait = 0; nWait < 600 && (pathExists(kRunningLog) || pathExists(sPidFile)); ++nWait)
        ::usleep(100000);
    std::string sAnswer;
    char aBuffer[4096];
    for (ssize_t nRead; (nRead = ::read(aPipe[0], aBuffer, sizeof aBuffer)) > 0;)
        sAnswer.append(aBuffer, nRead);
    ::close(aPipe[0]);
    int nProgressStatus = 0;
    ::waitpid(nProgress, &nProgressStatus, 0);
    EXPECT_NE(std::string::npos, sAnswer.find("<BundleLog")) << "the progress call answered";
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_FALSE(pathExists(sPidFile)) << "the resume removes its pid file when it ends";
    EXPECT_FALSE(pathExists(kInitScript));
    EXPECT_EQ(0, LogView::ofFile(storedLog("busy")).status());
    EXPECT_EQ((std::vector<std::string>{"RAID -q", "RAID -q"}), runs()) << "one resume ran";
}

// The reboot program failed, and the update is resumed by hand in the same boot: the packages that
// asked for the reboot are not done until the machine restarted.
TEST_F(ResumeE2ETest, ResumeBeforeTheRestartRunsNothingAndAnswersTheStoredStatus) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).xupAgainAfterReboot("RAID", m_oDir.path() + "/raid-ran").xup("NIC", 0).write();
    const std::string sCopy = m_oDir.path() + "/copy.xml";
    const std::string sRebootExit = SandboxRecords::directory() + "/reboot.exit";
    writeFile(sRebootExit, "1\n");
    updateUntilReboot(oBundle, {"updateid=early", "logtarget=" + sCopy});
    ::unlink(sRebootExit.c_str());
    const std::string sPending = readFile(kRunningLog);
    const std::string sUserCopy = readFile(sCopy);
    const std::vector<std::string> oRuns = runs();

    for (const char* pszUpdateId : {"", "updateid=early"}) {
        SCOPED_TRACE(*pszUpdateId != '\0' ? pszUpdateId : "no updateid");
        std::vector<std::string> oArgs = {"zetcmd=resume"};
        if (*pszUpdateId != '\0') oArgs.push_back(pszUpdateId);
        kivo_test::LogCapture oLog;
        const LogView oAnswer = call(oArgs);
        EXPECT_EQ(3083, oAnswer.status()) << oAnswer.xml();
        EXPECT_FALSE(oAnswer.attr("/BundleLog/BundleSettings", "log-target"));
        EXPECT_TRUE(
            oLog.contains({"ResumeFunctionDispatch::execute: the machine has not restarted since the "
                           "update asked for it"}));
        EXPECT_EQ(oRuns, runs()) << "no package ran";
        EXPECT_EQ(sPending, readFile(kRunningLog)) << "the pending log is left as it is";
        EXPECT_EQ(sUserCopy, readFile(sCopy));
        EXPECT_EQ((std::vector<std::string>{"BAUpdate.xml"}), logDirectory());
        EXPECT_TRUE(pathExists(kInitScript)) << "the service stays for the boot-time resume";
        EXPECT_EQ(std::vector<std::string>{SandboxRecords::addLine()},
                  SandboxRecords::lines(SandboxRecords::registrationStub()));
        EXPECT_EQ(1u, SandboxRecords::lines("reboot").size()) << "no reboot asked for again";
        EXPECT_FALSE(pathExists(kLockFile));
    }

    const LogView oFinal = bootTimeResume();
    EXPECT_EQ(0, oFinal.status()) << oFinal.xml();
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "NIC -q", "RAID -q"}), runs());
    EXPECT_FALSE(pathExists(kInitScript));
    EXPECT_EQ(0, LogView::ofFile(storedLog("early")).status());
}

// Logs written before boot identifiers were recorded resume as they always did.
TEST_F(ResumeE2ETest, PendingLogWithoutBootIdResumesInAnyBoot) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).xupAgainAfterReboot("RAID", m_oDir.path() + "/raid-ran").write();
    updateUntilReboot(oBundle, {"updateid=old"});
    std::string sLog = readFile(kRunningLog);
    const std::string sRecord = " boot-id=\"" + currentBootId() + "\"";
    const size_t nRecord = sLog.find(sRecord);
    ASSERT_NE(std::string::npos, nRecord) << sLog;
    sLog.erase(nRecord, sRecord.size());
    writeFile(kRunningLog, sLog);

    const LogView oAnswer = call({"zetcmd=resume"});
    EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "RAID -q"}), runs());
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_FALSE(pathExists(kInitScript));
    EXPECT_EQ(0, LogView::ofFile(storedLog("old")).status());
}

TEST_F(ResumeE2ETest, BrokenPendingLogEndsTheResumeWithAnAnswer) {
    struct Case {
        const char* pszName;
        std::string sLog;
    };
    const Case aCases[] = {
        {"package entry without path",
         "<BundleLog update-id=\"b1\"><SMStatus result=\"3082\"/><BundleSettings bundle-path=\"/tmp\" "
         "reboot=\"true\" "
         "force=\"false\" clearpackage=\"true\" notify=\"false\" ignore=\"false\" "
         "continueOnFailure=\"false\" "
         "preInstallEnv=\"false\" updateonly=\"false\"><Bundle/><UserInfo/></BundleSettings>"
         "<Package releaseID=\"X\"><Status state=\"complete\" code=\"2\"/></Package></BundleLog>"},
        {"settings missing", "<BundleLog update-id=\"b2\"><SMStatus result=\"3082\"/></BundleLog>"},
        {"not XML", "<BundleLog><SMStatus"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        writeFile(kRunningLog, oCase.sLog);
        const LogView oAnswer = call({"zetcmd=resume"});
        EXPECT_NE(0, oAnswer.status());
        EXPECT_FALSE(pathExists(kLockFile));
        runShell("rm -f /var/log/*.xml");
    }
    EXPECT_TRUE(runs().empty());
}

TEST_F(ResumeE2ETest, RebootCountStopsAPackageThatAlwaysAsksAgain) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("LOOP", 4).write();
    updateUntilReboot(oBundle, {"updateid=loop"});
    for (int nBoot = 1; nBoot <= 2; ++nBoot) {
        SCOPED_TRACE("resume after reboot " + std::to_string(nBoot));
        const LogView oAnswer = bootTimeResume();
        EXPECT_EQ(3083, oAnswer.status());
        EXPECT_EQ(nBoot + 1, rebootCount(LogView::ofFile(kRunningLog)));
        EXPECT_EQ(currentBootId(), recordedBootId(LogView::ofFile(kRunningLog)).value_or(""))
            << "the resume that reboots again records its own boot";
        // The launcher reinstalled the script, pointing at its own directory.
        const std::string sScript = readFile(kInitScript);
        std::string sLauncherDir = KIVO_RUNKIVO_PATH;
        sLauncherDir.erase(sLauncherDir.rfind('/'));
        EXPECT_NE(std::string::npos, sScript.find("export PROGRAM_PATH=" + sLauncherDir + "\n")) << sScript;
        EXPECT_NE(std::string::npos, sScript.find("START_DAEMON ${PROGRAM_DAEMON} kivo zetcmd=resume"));
    }
    const LogView oLast = bootTimeResume();
    EXPECT_EQ(3072, oLast.status()) << "three reboots are the limit";
    EXPECT_EQ(3u, SandboxRecords::lines("reboot").size());
    EXPECT_EQ(4u, runs().size());
    EXPECT_FALSE(pathExists(kInitScript));
    const LogView oStored = LogView::ofFile(storedLog("loop"));
    EXPECT_EQ(3072, oStored.status());
    EXPECT_EQ(3, rebootCount(oStored));
    EXPECT_FALSE(oStored.has("/BundleLog/Progress"));
}

TEST_F(ResumeE2ETest, NoPendingLogAnswers3080AndTouchesNothing) {
    writeFile(storedLog("done"), "finished log");
    const LogView oAnswer = call({"zetcmd=resume", "updateid=done"});
    EXPECT_EQ(3080, oAnswer.status());
    EXPECT_EQ("finished log", readFile(storedLog("done")));
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_FALSE(pathExists(kLockFile));
    EXPECT_EQ(3080, call({"zetcmd=resume"}).status());
    EXPECT_EQ((std::vector<std::string>{"done.xml"}), logDirectory());
}

// The update id is checked first, in whatever boot.
TEST_F(ResumeE2ETest, WrongUpdateIdFinishesThePendingLogAsInProgress) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).write();
    updateUntilReboot(oBundle, {"updateid=mine"});
    const LogView oAnswer = call({"zetcmd=resume", "updateid=someone-else"});
    EXPECT_EQ(3077, oAnswer.status());
    EXPECT_EQ(1u, runs().size());
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_EQ(3077, LogView::ofFile(storedLog("mine")).status());
    EXPECT_FALSE(pathExists(storedLog("someone-else")));
}

TEST_F(ResumeE2ETest, MatchingUpdateIdContinuesAndWritesTheUserCopy) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).xup("NIC", 0).write();
    const std::string sCopy = m_oDir.path() + "/copy.xml";
    updateUntilReboot(oBundle, {"updateid=same", "logtarget=" + sCopy});
    EXPECT_EQ(3082, LogView(readFile(sCopy)).status()) << "the copy written before the reboot";
    newBoot();
    const LogView oAnswer = call({"zetcmd=resume", "updateid=same"});
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_EQ(0, LogView(readFile(sCopy)).status());
    EXPECT_FALSE(LogView(readFile(sCopy)).attr("/BundleLog/BundleSettings", "log-target"));
    EXPECT_EQ(0, LogView::ofFile(storedLog("same")).status());
}

TEST_F(ResumeE2ETest, BundleLocationGoneAfterTheReboot) {
    struct Case {
        const char* pszName;
        int nPackageExit;
        const char* pszStoredStatus;  // replaces the stored status when set
        int nStatus;
    };
    const Case aCases[] = {
        {"all done, rebooting", 2, nullptr, 3091},
        {"not all done, rebooting", 4, nullptr, 3090},
        {"any other status", 2, "3084", 3081},
    };
    int nIndex = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        runShell("rm -f /var/log/*.xml " + shellQuote(m_sRuns));
        SandboxRecords::clear();
        BundleBuilder oBundle = bundle("media" + std::to_string(nIndex++));
        oBundle.xup("BIOS", oCase.nPackageExit).write();
        updateUntilReboot(oBundle, {"updateid=gone"});
        if (oCase.pszStoredStatus != nullptr) {
            std::string sLog = readFile(kRunningLog);
            const size_t nPos = sLog.find("result=\"");
            sLog.replace(nPos + 8, 4, oCase.pszStoredStatus);
            writeFile(kRunningLog, sLog);
        }
        ASSERT_EQ(0, runShell("rm -rf " + shellQuote(oBundle.directory())));
        newBoot();
        const LogView oAnswer = call({"zetcmd=resume"});
        EXPECT_EQ(oCase.nStatus, oAnswer.status());
        EXPECT_TRUE(pathExists(kInitScript)) << "the service is not removed";
        EXPECT_EQ(oCase.nStatus, LogView::ofFile(storedLog("gone")).status());
        EXPECT_EQ(1u, runs().size());
    }
}

TEST_F(ResumeE2ETest, ZippedBundleWhoseExtractionDirectoryWentAway) {
    BundleBuilder oBundle = bundle("source");
    oBundle.xup("BIOS", 2).write();
    const std::string sZip = m_oDir.path() + "/b.zip";
    oBundle.zip(sZip);
    {
        RebootStubAllowed oReboot;
        EXPECT_EQ(3082,
                  call({"zetcmd=update", "bundlepackage=" + sZip, "zetusrinfo=u", "reboot=true"}).status());
    }
    const std::string sExtracted =
        LogView::ofFile(kRunningLog).attr("/BundleLog/BundleSettings", "bundle-path").value_or("");
    ASSERT_TRUE(pathExists(sExtracted)) << "kept for the resume";
    ASSERT_EQ(0, runShell("rm -rf " + shellQuote(sExtracted)));
    newBoot();
    EXPECT_EQ(3091, call({"zetcmd=resume"}).status());
    EXPECT_FALSE(pathExists(kRunningLog)) << "finished without an update id: deleted";
}

TEST_F(ResumeE2ETest, CommandLineTestModeCompletesButKeepsTheService) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).write();
    updateUntilReboot(oBundle, {"updateid=cli"});
    newBoot();
    ::setenv("KIVO_CMDLINE_TEST", "", 1);
    const LogView oAnswer = call({"zetcmd=resume"});
    ::unsetenv("KIVO_CMDLINE_TEST");
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_EQ(0, LogView::ofFile(storedLog("cli")).status());
    EXPECT_TRUE(pathExists(kInitScript));
    EXPECT_EQ(std::vector<std::string>{SandboxRecords::addLine()},
              SandboxRecords::lines(SandboxRecords::registrationStub()));
}

TEST_F(ResumeE2ETest, LockHeldElsewhereAnswersInProgress) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).write();
    updateUntilReboot(oBundle);
    const std::string sPending = readFile(kRunningLog);
    ExclusiveUpdateLock oOther;
    ASSERT_TRUE(oOther.acquire());
    EXPECT_EQ(3077, call({"zetcmd=resume"}).status());
    EXPECT_EQ(sPending, readFile(kRunningLog));
    EXPECT_EQ(1u, runs().size());
}

// A progress or clean call that holds the lock for a moment at boot: the boot-time resume waits for
// it instead of giving up until the next boot.
TEST_F(ResumeE2ETest, LockHeldBrieflyByAShortCallDelaysTheBootTimeResume) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).xupAgainAfterReboot("RAID", m_oDir.path() + "/raid-ran").write();
    updateUntilReboot(oBundle, {"updateid=brief"});
    ExclusiveUpdateLock oShortCall;
    ASSERT_TRUE(oShortCall.acquireForShortCall());
    std::thread oLetGo([&oShortCall] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        oShortCall.release();
    });
    const LogView oFinal = bootTimeResume();
    oLetGo.join();
    EXPECT_EQ(0, oFinal.status()) << oFinal.xml();
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "RAID -q"}), runs());
    EXPECT_FALSE(pathExists(kRunningLog));
}

// A power cut in the middle of a package, as the host sees it: the package kills the launcher
// that runs the update (the first time only), so the log stays as it was while the package ran.
class InterruptedUpdateTest : public ResumeE2ETest {
protected:
    BundleBuilder killedBundle() {
        BundleBuilder oBundle = bundle();
        const std::string sMarker = m_oDir.path() + "/killed-once";
        oBundle.xup("BIOS", 0)
            .xupKillingTheHostOnce("RAID", sMarker)
            .xup("NIC", 0)
            .tarball("IDRAC", 0)
            .write();
        return oBundle;
    }
    void killedUpdate(const BundleBuilder& oBundle) {
        const LauncherResult oUpdate =
            runLauncher({"kivo", "zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                         "zetusrinfo=u", "updateid=cut"});
        ASSERT_FALSE(oUpdate.bExited) << oUpdate.sOutput;
        ASSERT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q"}), runs());
        newBoot();
    }
};

// Every package of the bundle is accounted for, the interrupted one is run again in its own entry,
// and nothing that finished runs twice.
TEST_F(InterruptedUpdateTest, ResumeRunsTheInterruptedPackageAgainAndThePackagesThatNeverStarted) {
    const BundleBuilder oBundle = killedBundle();
    killedUpdate(oBundle);
    const LogView oProgress = call({"zetcmd=progress", "updateid=cut"});
    EXPECT_EQ(3089, oProgress.status());
    EXPECT_EQ(2, oProgress.count("/BundleLog/Package"));
    EXPECT_EQ(1, oProgress.count("/BundleLog/Package/Status[@state='in-progress']"));

    const LogView oAnswer = call({"zetcmd=resume"});
    EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "RAID -q", "NIC -q", "IDRAC -a -x"}), runs());
    const LogView oStored = LogView::ofFile(storedLog("cut"));
    EXPECT_EQ(0, oStored.status());
    EXPECT_EQ(4, oStored.count("/BundleLog/Package"));
    EXPECT_EQ(4, oStored.count("/BundleLog/Package/Status[@state='complete'][@code='0']"));
    EXPECT_EQ(1, oStored.count("/BundleLog/Package[@releaseID='RAID']"));
    EXPECT_FALSE(pathExists(kRunningLog));

    EXPECT_EQ(3080, call({"zetcmd=resume"}).status()) << "a finished update is not run again";
    EXPECT_EQ(5u, runs().size());
}

// Without the definition the packages that never started are unknown: not a success.
TEST_F(InterruptedUpdateTest, ResumeWithoutItsDefinitionMayNotHaveAppliedEverything) {
    for (const char* pszDefinition : {"", "<SoftwareBundle><Contents>"}) {
        SCOPED_TRACE(*pszDefinition == '\0' ? "definition gone" : "definition truncated");
        runShell("rm -rf " + shellQuote(m_oDir.path()) + "/* /var/log/*");
        const BundleBuilder oBundle = killedBundle();
        killedUpdate(oBundle);
        if (*pszDefinition == '\0') {
            ASSERT_EQ(0, ::unlink((oBundle.directory() + "/bundle.xml").c_str()));
        } else {
            writeFile(oBundle.directory() + "/bundle.xml", pszDefinition);
        }
        kivo_test::LogCapture oLog;
        const LogView oAnswer = call({"zetcmd=resume"});
        EXPECT_EQ(3090, oAnswer.status()) << oAnswer.xml();
        EXPECT_TRUE(oLog.contains(
            {"Bundle::Bundle: the bundle definition", "resuming the packages of the log only"}));
        EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "RAID -q"}), runs());
        EXPECT_EQ(2, LogView::ofFile(storedLog("cut")).count("/BundleLog/Package"));
    }
}

TEST_F(ResumeE2ETest, InvalidUpdateIdIsRefused) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).write();
    updateUntilReboot(oBundle, {"updateid=ok"});
    const std::string sPending = readFile(kRunningLog);
    kivo_test::LogCapture oLog;
    EXPECT_EQ(3079, call({"zetcmd=resume", "updateid=../x"}).status());
    EXPECT_TRUE(oLog.contains({"refusing updateid", "../x"}));
    EXPECT_EQ(sPending, readFile(kRunningLog));
}

}  // namespace
}  // namespace e2e
