#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The entries of sDir as "name -> link target", sorted.
std::vector<std::string> links(const std::string& sDir) {
    std::vector<std::string> oLinks;
    DIR* pDir = ::opendir(sDir.c_str());
    if (pDir == nullptr) return {"cannot read " + sDir};
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string sName = pEntry->d_name;
        if (sName == "." || sName == "..") continue;
        char szTarget[PATH_MAX];
        const ssize_t nLength = ::readlink((sDir + "/" + sName).c_str(), szTarget, sizeof szTarget);
        oLinks.push_back(sName + " -> " + (nLength >= 0 ? std::string(szTarget, nLength) : "(no link)"));
    }
    ::closedir(pDir);
    std::sort(oLinks.begin(), oLinks.end());
    return oLinks;
}

// A program of the sandbox's overlay replaced for one test, and the stub put back after.
class ReplacedProgram {
public:
    ReplacedProgram(std::string sPath, const std::string& sText) : m_sPath(std::move(sPath)) {
        m_sStub = readFile(m_sPath);
        writeFile(m_sPath, sText, 0755);
    }
    ~ReplacedProgram() { writeFile(m_sPath, m_sStub, 0755); }
    ReplacedProgram(const ReplacedProgram&) = delete;
    ReplacedProgram& operator=(const ReplacedProgram&) = delete;

private:
    std::string m_sPath;
    std::string m_sStub;
};

// Under systemd the script is a generated unit: systemd must reload after the script is gone, or
// the unit stays loaded with nothing behind it. update-rc.d reloads it itself, so it runs after the
// deletion; chkconfig reads the script, so it runs before and the library reloads.
TEST_F(ResumeServiceInstallTest, RemoveLetsSystemdReloadOnlyAfterTheScriptIsGone) {
    const std::string sCalls = "/var/tmp/registration-calls";
    const std::string sRecorder = "#!/bin/sh\nif [ -e " + kScript +
                                  " ]; then s=present; else s=gone; fi\necho \"${0##*/} $* ($s)\" >> " +
                                  sCalls + "\n";
    const ReplacedProgram oTool(SandboxRecords::haveChkconfig() ? "/sbin/chkconfig" : "/usr/sbin/update-rc.d",
                                sRecorder);
    const ReplacedProgram oSystemctl("/bin/systemctl", sRecorder);
    for (const bool bSystemd : {false, true}) {
        SCOPED_TRACE(bSystemd ? "systemd runs" : "no systemd");
        if (bSystemd) {
            ASSERT_EQ(0, runShell("mkdir -p /run/systemd/system"));
        }
        ResumeServiceScript::install("/opt/x/bin/runkivo");
        ::unlink(sCalls.c_str());
        ResumeServiceScript::remove();
        EXPECT_FALSE(pathExists(kScript));
        std::vector<std::string> oExpected;
        if (SandboxRecords::haveChkconfig()) {
            oExpected = {"chkconfig --del qsm_ux_bundleapp (present)"};
            if (bSystemd) oExpected.push_back("systemctl daemon-reload (gone)");
        } else {
            oExpected = {"update-rc.d -f qsm_ux_bundleapp remove (gone)"};
        }
        EXPECT_EQ(oExpected, fileLines(sCalls));
    }
    runShell("rm -rf /run/systemd");
}

// The links Debian's own update-rc.d makes from the script's header, in a private copy of
// /etc/rc?.d: started in runlevels 2 to 5 (2 is Debian's default), stopped in 0, 1 and 6.
TEST_F(ResumeServiceInstallTest, DebianUpdateRcdLinksTheScriptIntoTheLsbRunlevels) {
    if (SandboxRecords::haveChkconfig()) GTEST_SKIP() << "update-rc.d is used where chkconfig is missing";
    const std::string sDebianTool = KIVO_DEBIAN_UPDATE_RC_D;
    if (sDebianTool.empty() || !pathExists(sDebianTool) ||
        readFile(sDebianTool).find("kivo-sandbox-stub") != std::string::npos) {
        GTEST_SKIP() << "Debian's update-rc.d is not installed";
    }
    // A tmpfs over every rc directory of this namespace: the real ones are never written. A missing
    // one could only be made in the real /etc.
    const std::string sLevels = "0123456S";
    std::vector<std::string> oMounted;
    struct Unmount {
        std::vector<std::string>& oDirs;
        ~Unmount() {
            for (const std::string& sDir : oDirs) ::umount2(sDir.c_str(), MNT_DETACH);
        }
    } oUnmount{oMounted};
    for (const char cLevel : sLevels) {
        const std::string sDir = std::string("/etc/rc") + cLevel + ".d";
        struct stat oStat;
        if (::stat(sDir.c_str(), &oStat) != 0 || !S_ISDIR(oStat.st_mode)) GTEST_SKIP() << "no " << sDir;
        ASSERT_EQ(0, ::mount("kivo-rc", sDir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755")) << sDir;
        oMounted.push_back(sDir);
    }
    const ReplacedProgram oUpdateRcd("/usr/sbin/update-rc.d", readFile(sDebianTool));

    ResumeServiceScript::install("/opt/x/bin/runkivo");
    for (const char cLevel : sLevels) {
        SCOPED_TRACE(std::string("runlevel ") + cLevel);
        const std::string sDir = std::string("/etc/rc") + cLevel + ".d";
        std::vector<std::string> oExpected;
        if (cLevel >= '2' && cLevel <= '5') oExpected = {"S01qsm_ux_bundleapp -> ../init.d/qsm_ux_bundleapp"};
        if (cLevel == '0' || cLevel == '1' || cLevel == '6') {
            oExpected = {"K01qsm_ux_bundleapp -> ../init.d/qsm_ux_bundleapp"};
        }
        EXPECT_EQ(oExpected, links(sDir));
    }
    ResumeServiceScript::remove();
    EXPECT_FALSE(pathExists(kScript));
    for (const char cLevel : sLevels) {
        EXPECT_EQ(std::vector<std::string>{}, links(std::string("/etc/rc") + cLevel + ".d")) << cLevel;
    }
}

}  // namespace
