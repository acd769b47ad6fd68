// The boot-time script's start, run by the shells /bin/sh is on Debian (dash) and on RHEL (bash
// as sh), against the system's own init-functions. Runs in the sandbox and in a private PID
// namespace, so the script's pidof sees no launcher of another test.
#include <gtest/gtest.h>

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
        const int nStatus = runShell("unshare --pid --fork --mount-proc " + shellQuote(oCase.pShell) + " " +
                                     shellQuote(sScript) + " start >" + shellQuote(sOutput) + " 2>&1");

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

}  // namespace
