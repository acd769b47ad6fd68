#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "functions/UpdateFunctionBase.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "unit/functions/SandboxGuard.h"
#include "unit/functions/SandboxRecords.h"
#include "unit/functions/TestFiles.h"
#include "xmllog/BAXMLDoc.h"

namespace {

class UpdateFunctionBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        KIVO_REQUIRE_SANDBOX();
        SandboxRecords::clear();
    }
};

TEST_F(UpdateFunctionBaseTest, XupLogLivesInVarLog) {
    UpdateFunctionBase oApplicator;
    BAXMLDoc oDoc;
    oApplicator.setXupLog(oDoc);
    EXPECT_EQ("/var/log/XUP.log", oDoc.xupLogFileName());
}

TEST_F(UpdateFunctionBaseTest, DestroyingTheHolderReleasesTheLockAndDeletesItsFile) {
    {
        UpdateFunctionBase oHolder;
        ASSERT_TRUE(oHolder.startExclusiveUpdate());
        EXPECT_TRUE(pathExists("/var/lock/kivo.tmp"));
        UpdateFunctionBase oOther;
        EXPECT_FALSE(oOther.startExclusiveUpdate());
    }
    EXPECT_FALSE(pathExists("/var/lock/kivo.tmp"));
    UpdateFunctionBase oNext;
    EXPECT_TRUE(oNext.startExclusiveUpdate());
    oNext.endExclusiveUpdate();
    oNext.endExclusiveUpdate();
    EXPECT_FALSE(pathExists("/var/lock/kivo.tmp"));
}

TEST_F(UpdateFunctionBaseTest, SkipRebootWithAnyValueOnlyLogs) {
    for (const char* pszValue : {"", "1", "no"}) {
        SCOPED_TRACE(std::string("KIVO_SKIP_REBOOT=") + pszValue);
        ::setenv("KIVO_SKIP_REBOOT", pszValue, 1);
        kivo_test::LogCapture oLog;
        UpdateFunctionBase().reboot();
        EXPECT_TRUE(oLog.contains({"UpdateFunctionBase::reboot: starting system reboot"}));
        EXPECT_TRUE(SandboxRecords::lines("reboot").empty());
    }
}

TEST_F(UpdateFunctionBaseTest, RebootRunsTheRebootProgramWithoutArguments) {
    // Only the sandbox's recording stub may ever be run.
    ASSERT_NE(std::string::npos, readFile("/sbin/reboot").find("# kivo-sandbox-stub"));
    ::unsetenv("KIVO_SKIP_REBOOT");
    UpdateFunctionBase().reboot();
    ::setenv("KIVO_SKIP_REBOOT", "1", 1);
    EXPECT_EQ(std::vector<std::string>{""}, SandboxRecords::lines("reboot"));
}

TEST_F(UpdateFunctionBaseTest, InstallServiceFromAProgramThatIsNoLauncherWritesTheSystemVariant) {
    UpdateFunctionBase oApplicator;
    oApplicator.installService();
    const std::string sScript = readFile("/etc/init.d/qsm_ux_bundleapp");
    EXPECT_NE(std::string::npos, sScript.find("START_DAEMON ${PROGRAM_DAEMON} system resume"));
    EXPECT_EQ(std::vector<std::string>{SandboxRecords::addLine()},
              SandboxRecords::lines(SandboxRecords::registrationStub()));
    oApplicator.removeService();
    EXPECT_FALSE(pathExists("/etc/init.d/qsm_ux_bundleapp"));
    EXPECT_EQ(2u, SandboxRecords::lines(SandboxRecords::registrationStub()).size());
}

TEST_F(UpdateFunctionBaseTest, RecordBootIdWritesTheCurrentBootOrNothing) {
    kivo_test::TempDir oDir("boot");
    struct Case {
        const char* pszName;
        std::string sKernelFile;
        std::string sRecorded;
        const char* pszLogged;
    };
    const Case aCases[] = {
        {"identifier", "0f6b1c9e-2222-4c2d-9e8f-000000000002\n", "0f6b1c9e-2222-4c2d-9e8f-000000000002",
         nullptr},
        {"nothing readable", "", "", "UpdateFunctionBase::recordBootId: no boot identifier recorded"},
    };
    int nIndex = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        const std::string sFile = oDir.path() + "/boot_id" + std::to_string(nIndex++);
        writeFile(sFile, oCase.sKernelFile);
        // Inside the sandbox's mount namespace only.
        ASSERT_EQ(0, ::mount(sFile.c_str(), "/proc/sys/kernel/random/boot_id", nullptr, MS_BIND, nullptr));
        BAXMLDoc oDoc;
        oDoc.init(false);
        kivo_test::LogCapture oLog;
        UpdateFunctionBase().recordBootId(oDoc);
        EXPECT_EQ(oCase.sRecorded, oDoc.rebootBootId());
        if (oCase.pszLogged != nullptr) {
            EXPECT_TRUE(oLog.contains({oCase.pszLogged}));
        }
        ASSERT_EQ(0, ::umount("/proc/sys/kernel/random/boot_id"));
    }
}

}  // namespace
