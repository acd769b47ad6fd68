// The boot-time script's start, run by the shells /bin/sh is on Debian (dash) and on RHEL (bash
// as sh), against the system's own init-functions, in the sandbox.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "functions/ResumeServiceScript.h"
#include "support/TempDir.h"
#include "unit/functions/SandboxGuard.h"
#include "unit/functions/TestFiles.h"

namespace {

struct StartCase {
    const char* pShell;  // a program that runs as sh
    bool bSubsysDirectory;
    int nLauncherExit;
};

TEST(ResumeServiceStartTest, StartRunsTheResumeAndReportsItsResult) {
    KIVO_REQUIRE_SANDBOX();
    if (!pathExists("/lib/lsb/init-functions")) GTEST_SKIP() << "no /lib/lsb/init-functions here";
    kivo_test::TempDir oDir("start");
    // bash behaves as /bin/sh only when called by that name.
    const std::string sBashAsSh = oDir.path() + "/sh";
    ASSERT_EQ(0, runShell("ln -s \"$(command -v bash)\" " + shellQuote(sBashAsSh)));
    const std::string sLauncher = oDir.path() + "/runkivo";
    const std::string sScript = oDir.path() + "/qsm_ux_bundleapp";
    writeFile(sScript, ResumeServiceScript::text(sLauncher), 0700);

    const StartCase aCases[] = {
        {"dash", false, 0},           {"dash", true, 0},
        {"dash", false, 5},           {sBashAsSh.c_str(), false, 0},
        {sBashAsSh.c_str(), true, 0}, {sBashAsSh.c_str(), false, 5},
    };
    for (const StartCase& oCase : aCases) {
        SCOPED_TRACE(std::string(oCase.pShell) + (oCase.bSubsysDirectory ? " with" : " without") +
                     " /var/lock/subsys, launcher exits " + std::to_string(oCase.nLauncherExit));
        runShell("rm -rf /var/lock/subsys");
        if (oCase.bSubsysDirectory) {
            ASSERT_EQ(0, runShell("mkdir /var/lock/subsys"));
        }
        const std::string sCalls = oDir.path() + "/calls";
        ::unlink(sCalls.c_str());
        writeFile(sLauncher,
                  "#!/bin/sh\necho \"$*\" >> " + shellQuote(sCalls) + "\nexit " +
                      std::to_string(oCase.nLauncherExit) + "\n",
                  0755);
        const std::string sOutput = oDir.path() + "/output";
        const int nStatus = runShell(shellQuote(oCase.pShell) + " " + shellQuote(sScript) + " start >" +
                                     shellQuote(sOutput) + " 2>&1");

        EXPECT_EQ("kivo zetcmd=resume\n", readFile(sCalls));
        if (oCase.nLauncherExit == 0) {
            EXPECT_EQ(0, nStatus);
        } else {
            EXPECT_NE(0, nStatus);
        }
        EXPECT_EQ("Starting QSM UX Bundle Applicator: \n", readFile(sOutput));
        EXPECT_EQ(oCase.bSubsysDirectory && oCase.nLauncherExit == 0, pathExists("/var/lock/subsys/runkivo"));
    }
    runShell("rm -rf /var/lock/subsys");
}

extern "C" char** environ;

// A process of sProgram, running until the object goes.
class Running {
public:
    explicit Running(const std::string& sProgram) {
        std::string sArgument0 = sProgram, sSeconds = "60";
        char* aArgv[] = {&sArgument0[0], &sSeconds[0], nullptr};
        if (::posix_spawn(&m_nPid, sProgram.c_str(), nullptr, nullptr, aArgv, environ) != 0) m_nPid = -1;
    }
    ~Running() {
        if (m_nPid <= 0) return;
        ::kill(m_nPid, SIGKILL);
        ::waitpid(m_nPid, nullptr, 0);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    pid_t pid() const { return m_nPid; }

private:
    pid_t m_nPid = -1;
};

// Only the resume the script started counts as running: its pid file must name a live process of
// the launcher. Other processes of the same name, such as a progress call, and stale pid files
// do not stop the start.
TEST(ResumeServiceStartTest, OnlyARunningResumeMakesStartReturnAtOnce) {
    KIVO_REQUIRE_SANDBOX();
    if (!pathExists("/lib/lsb/init-functions")) GTEST_SKIP() << "no /lib/lsb/init-functions here";
    const std::string sPidFile = "/var/run/qsm_ux_bundleapp.pid";
    kivo_test::TempDir oDir("start");
    const std::string sLauncher = oDir.path() + "/runkivo";
    const std::string sScript = oDir.path() + "/qsm_ux_bundleapp";
    writeFile(sScript, ResumeServiceScript::text(sLauncher), 0700);
    const std::string sBashAsSh = oDir.path() + "/sh";
    ASSERT_EQ(0, runShell("ln -s \"$(command -v bash)\" " + shellQuote(sBashAsSh)));
    const std::string sCalls = oDir.path() + "/calls";
    const std::string sRecorder = "#!/bin/sh\necho \"$*\" >> " + shellQuote(sCalls) + "\n";
    // Another launcher of the same name, as a monitoring poll would run it.
    ASSERT_EQ(0, runShell("mkdir " + shellQuote(oDir.path() + "/other") + " && cp \"$(command -v sleep)\" " +
                          shellQuote(oDir.path() + "/other/runkivo")));
    const Running oOtherLauncher(oDir.path() + "/other/runkivo");
    ASSERT_GT(oOtherLauncher.pid(), 0);

    enum class PidFile { eNone, eResume, eOtherLauncher, eDead, eEmpty };
    struct Case {
        const char* pszName;
        PidFile ePidFile;
        bool bStarts;
    };
    const Case aCases[] = {
        {"no pid file, another runkivo runs", PidFile::eNone, true},
        {"the resume runs", PidFile::eResume, false},
        {"the pid file names another runkivo", PidFile::eOtherLauncher, true},
        {"the pid file names no process", PidFile::eDead, true},
        {"the pid file is empty", PidFile::eEmpty, true},
    };
    for (const std::string& sShell : {std::string("dash"), sBashAsSh}) {
        for (const Case& oCase : aCases) {
            SCOPED_TRACE(sShell + ": " + oCase.pszName);
            ::unlink(sCalls.c_str());
            ::unlink(sPidFile.c_str());
            std::unique_ptr<Running> pResume;
            if (oCase.ePidFile == PidFile::eResume) {
                // The resume is the launcher program itself, running.
                ASSERT_EQ(0, runShell("cp \"$(command -v sleep)\" " + shellQuote(sLauncher)));
                pResume = std::make_unique<Running>(sLauncher);
                ASSERT_GT(pResume->pid(), 0);
                writeFile(sPidFile, std::to_string(pResume->pid()) + "\n");
            } else {
                ::unlink(sLauncher.c_str());
                writeFile(sLauncher, sRecorder, 0755);
            }
            if (oCase.ePidFile == PidFile::eOtherLauncher) {
                writeFile(sPidFile, std::to_string(oOtherLauncher.pid()) + "\n");
            } else if (oCase.ePidFile == PidFile::eDead) {
                const pid_t nGone = ::fork();
                if (nGone == 0) ::_exit(0);
                ASSERT_GT(nGone, 0);
                ::waitpid(nGone, nullptr, 0);
                writeFile(sPidFile, std::to_string(nGone) + "\n");
            } else if (oCase.ePidFile == PidFile::eEmpty) {
                writeFile(sPidFile, "");
            }
            const std::string sOutput = oDir.path() + "/output";
            const int nStatus = runShell(shellQuote(sShell) + " " + shellQuote(sScript) + " start >" +
                                         shellQuote(sOutput) + " 2>&1");

            EXPECT_EQ(0, nStatus) << readFile(sOutput);
            if (oCase.bStarts) {
                EXPECT_EQ("kivo zetcmd=resume\n", readFile(sCalls));
                EXPECT_EQ("Starting QSM UX Bundle Applicator: \n", readFile(sOutput));
            } else {
                EXPECT_FALSE(pathExists(sCalls));
                EXPECT_EQ("QSM UX Bundle Applicator is already started", readFile(sOutput));
            }
        }
    }
    ::unlink(sPidFile.c_str());
}

}  // namespace
