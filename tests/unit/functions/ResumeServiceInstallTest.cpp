#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "functions/ResumeServiceScript.h"
#include "unit/functions/SandboxGuard.h"
#include "unit/functions/SandboxRecords.h"
#include "unit/functions/TestFiles.h"

namespace {

const std::string kScript = "/etc/init.d/qsm_ux_bundleapp";

class ResumeServiceInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        KIVO_REQUIRE_SANDBOX();
        SandboxRecords::clear();
        ::unlink(kScript.c_str());
    }
};

TEST_F(ResumeServiceInstallTest, InstallWritesPrivateExecutableScriptAndRegistersIt) {
    ResumeServiceScript::install("/opt/x/bin/runkivo");
    struct stat oStat;
    ASSERT_EQ(0, ::lstat(kScript.c_str(), &oStat));
    EXPECT_TRUE(S_ISREG(oStat.st_mode));
    EXPECT_EQ(0500u, oStat.st_mode & 07777);
    EXPECT_EQ(ResumeServiceScript::text("/opt/x/bin/runkivo"), readFile(kScript));
    EXPECT_EQ(std::vector<std::string>{SandboxRecords::addLine()},
              SandboxRecords::lines(SandboxRecords::registrationStub()));
    EXPECT_FALSE(pathExists("/etc/init.d/.qsm_ux_bundleapp.tmp"));
}

TEST_F(ResumeServiceInstallTest, SandboxOffersTheRegistrationToolAskedFor) {
    EXPECT_EQ(std::getenv("KIVO_SANDBOX_NO_CHKCONFIG") == nullptr, SandboxRecords::haveChkconfig());
}

TEST_F(ResumeServiceInstallTest, InstallAgainReplacesTheScriptAndRegistersItOnce) {
    ResumeServiceScript::install("/opt/x/bin/runkivo");
    ResumeServiceScript::install("/usr/sbin/agentd");
    EXPECT_EQ(ResumeServiceScript::text("/usr/sbin/agentd"), readFile(kScript));
    EXPECT_EQ(1u, SandboxRecords::lines(SandboxRecords::registrationStub()).size());
}

TEST_F(ResumeServiceInstallTest, RemoveUnregistersAndDeletes) {
    ResumeServiceScript::install("/opt/x/bin/runkivo");
    SandboxRecords::clear();
    ResumeServiceScript::remove();
    EXPECT_FALSE(pathExists(kScript));
    EXPECT_EQ(std::vector<std::string>{SandboxRecords::delLine()},
              SandboxRecords::lines(SandboxRecords::registrationStub()));
}

TEST_F(ResumeServiceInstallTest, RemoveWithoutScriptRunsNothing) {
    ResumeServiceScript::remove();
    EXPECT_TRUE(SandboxRecords::lines("chkconfig").empty());
    EXPECT_TRUE(SandboxRecords::lines("update-rc.d").empty());
}

TEST_F(ResumeServiceInstallTest, OnlyTheRegistrationToolOfThisSystemIsUsed) {
    ResumeServiceScript::install("/opt/x/bin/runkivo");
    ResumeServiceScript::remove();
    const std::string sOther = SandboxRecords::haveChkconfig() ? "update-rc.d" : "chkconfig";
    EXPECT_TRUE(SandboxRecords::lines(sOther).empty());
    EXPECT_EQ(2u, SandboxRecords::lines(SandboxRecords::registrationStub()).size());
}

TEST_F(ResumeServiceInstallTest, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
    ASSERT_EQ(0, ::symlink("/var/log/planted", "/etc/init.d/.qsm_ux_bundleapp.tmp"));
    ResumeServiceScript::install("/opt/x/bin/runkivo");
    EXPECT_FALSE(pathExists("/var/log/planted"));
    EXPECT_EQ(ResumeServiceScript::text("/opt/x/bin/runkivo"), readFile(kScript));
}

TEST_F(ResumeServiceInstallTest, UnwritableInitDirectoryLeavesNoServiceAndRegistersNothing) {
    if (::mount(nullptr, "/etc/init.d", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        GTEST_SKIP() << "cannot make /etc/init.d read-only here";
    }
    ResumeServiceScript::install("/opt/x/bin/runkivo");
    ASSERT_EQ(0, ::mount(nullptr, "/etc/init.d", nullptr, MS_REMOUNT, nullptr));
    EXPECT_FALSE(pathExists(kScript));
    EXPECT_TRUE(SandboxRecords::lines(SandboxRecords::registrationStub()).empty());
}

}  // namespace
