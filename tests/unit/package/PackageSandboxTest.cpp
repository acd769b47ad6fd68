// Packages that need the machine's system state: real rpm verification and installation (private
// rpm database and install prefix), and programs on a file system mounted noexec.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <memory>

#include "package/BundlePackageGZ.h"
#include "package/BundlePackageRPM.h"
#include "package/BundlePackageXUP.h"
#include "sandbox/SandboxCheck.h"
#include "unit/package/PackageTestSupport.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"

using kivotest::Entry;
using kivotest::exists;
using kivotest::LogCapture;
using kivotest::readFile;
using kivotest::recordingScript;
using kivotest::runTool;
using kivotest::savedEntries;
using kivotest::TempDir;
using kivotest::writeFile;

namespace {

// A tmpfs mounted noexec at sPath for the scope.
class NoexecMount {
public:
    explicit NoexecMount(const std::string& sPath) : m_sPath(sPath) {
        m_bMounted = mkdir(sPath.c_str(), 0755) == 0 &&
                     mount("tmpfs", sPath.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=4m") == 0;
    }
    ~NoexecMount() {
        if (m_bMounted) umount2(m_sPath.c_str(), MNT_DETACH);
    }
    NoexecMount(const NoexecMount&) = delete;
    NoexecMount& operator=(const NoexecMount&) = delete;
    bool mounted() const { return m_bMounted; }

private:
    std::string m_sPath;
    bool m_bMounted = false;
};

class PackageSandboxTest : public ::testing::Test {
protected:
    // RPMs built once for the suite: name -> file.
    static std::unique_ptr<TempDir> s_pRpmDir;

    static void SetUpTestSuite() {
        if (!kivo_sandbox::insideSandbox() || !kivotest::onPath("rpmbuild")) return;
        s_pRpmDir = std::make_unique<TempDir>();
        for (const char* pszName : {"kivo-test-good", "kivo-test-blank", "kivo-test-dash",
                                    "kivo-test-corrupt", "kivo-test-twice"}) {
            runTool({"rpmbuild", "--quiet", "-bb", "--define", "_topdir " + s_pRpmDir->path() + "/top",
                     "--define", std::string("pkgname ") + pszName,
                     KIVO_FIXTURE_DIR "/package/kivo-test-package.spec"},
                    s_pRpmDir->path() + "/rpmbuild.log");
        }
    }
    static void TearDownTestSuite() { s_pRpmDir.reset(); }
    static std::string builtRpm(const std::string& sName) {
        return s_pRpmDir->path() + "/top/RPMS/noarch/" + sName + "-1.0-1.noarch.rpm";
    }

    void SetUp() override {
        KIVO_ASSERT_IN_SANDBOX();
        ASSERT_EQ(kivo_sandbox::mountTypeAt("/var/lib/rpm"), "tmpfs");
        kivotest::freshLog(m_oDoc, m_sXupLog);
        setenv("KIVO_TEST_RECORD", m_sRecord.c_str(), 1);
    }
    void TearDown() override { unsetenv("KIVO_TEST_RECORD"); }

    // A copy of the built package sName at sPath.
    void copyRpm(const std::string& sName, const std::string& sPath) {
        ASSERT_TRUE(s_pRpmDir != nullptr) << "rpmbuild (Debian package rpm) is needed for the RPM tests";
        ASSERT_TRUE(exists(builtRpm(sName))) << readFile(s_pRpmDir->path() + "/rpmbuild.log");
        writeFile(sPath, readFile(builtRpm(sName)));
    }
    // A copy of sName whose payload is damaged, so that "rpm -K" rejects it.
    void corruptRpm(const std::string& sPath) {
        ASSERT_NO_FATAL_FAILURE(copyRpm("kivo-test-corrupt", sPath));
        std::string sBytes = readFile(sPath);
        for (size_t i = sBytes.size() - 200; i < sBytes.size() - 196; ++i) sBytes[i] = '\xff';
        writeFile(sPath, sBytes);
    }
    static bool installed(const std::string& sName) {
        return runTool({"rpm", "-q", sName}) == 0 &&
               exists(std::string(kivo_sandbox::kRpmPrefix) + "/" + sName + "/installed.txt");
    }

    TempDir m_oDir;
    std::string m_sLogFile = m_oDir / "BAUpdate.xml";
    std::string m_sXupLog = m_oDir / "XUP.log";
    std::string m_sRecord = m_oDir / "record";
    BAXMLDoc m_oDoc{m_sLogFile, false};
};

std::unique_ptr<TempDir> PackageSandboxTest::s_pRpmDir;

TEST_F(PackageSandboxTest, VerifiedRpmIsInstalledFromItsFolderWithoutMovingTheCaller) {
    const std::string sFolder = m_oDir / "Update Set 1";
    ASSERT_EQ(mkdir(sFolder.c_str(), 0755), 0);
    const std::string sRpm = sFolder + "/agent 1.0.rpm";
    ASSERT_NO_FATAL_FAILURE(copyRpm("kivo-test-blank", sRpm));
    char szBefore[4096];
    ASSERT_NE(getcwd(szBefore, sizeof szBefore), nullptr);
    // The real rpm behind a wrapper that notes its own and its caller's working directory.
    const std::string sBin = m_oDir / "bin";
    ASSERT_EQ(mkdir(sBin.c_str(), 0755), 0);
    writeFile(
        sBin + "/rpm",
        "#!/bin/sh\n{ pwd; readlink /proc/$PPID/cwd; } >> \"$KIVO_TEST_RECORD\"\nexec /usr/bin/rpm \"$@\"\n",
        0755);
    const std::string sPath = getenv("PATH");
    setenv("PATH", (sBin + ":" + sPath).c_str(), 1);
    LogCapture oLog;
    BundlePackageRPM oPackage(m_oDoc, "R1", sRpm, "LRPM", "", eNotSpecified);
    ASSERT_EQ(oPackage.validate(), 0);
    bool bAlreadyCompleted = true;
    const int nResult = oPackage.execute(bAlreadyCompleted);
    setenv("PATH", sPath.c_str(), 1);
    EXPECT_EQ(nResult, 0);
    // Verification and installation, each in the package's folder while the caller stays put.
    const std::string sWhere = sFolder + "\n" + szBefore + "\n";
    EXPECT_EQ(readFile(m_sRecord), sWhere + sWhere);
    EXPECT_FALSE(bAlreadyCompleted);
    EXPECT_EQ(oPackage.getStatus(), 6);
    EXPECT_TRUE(installed("kivo-test-blank"));
    char szAfter[4096];
    ASSERT_NE(getcwd(szAfter, sizeof szAfter), nullptr);
    EXPECT_STREQ(szAfter, szBefore);

    const std::vector<Entry> oEntries = savedEntries(m_sLogFile);
    ASSERT_EQ(oEntries.size(), 1u);
    EXPECT_EQ(oEntries[0].sState, "complete");
    EXPECT_EQ(oEntries[0].sCode, "6");
    EXPECT_EQ(oEntries[0].sCommand, "");
    EXPECT_FALSE(exists(m_sXupLog));
    EXPECT_TRUE(
        oLog.has(3, "BundlePackageRPM::executeImpl: executing rpm: command line = |rpm -K agent 1.0.rpm|"));
    EXPECT_TRUE(
        oLog.has(3, "BundlePackageRPM::executeImpl: executing rpm: command line = |rpm -i agent 1.0.rpm|"));
    EXPECT_TRUE(oLog.has(5, "VornExecuteProgram: argv[2] = agent 1.0.rpm")) << oLog.all();
}

TEST_F(PackageSandboxTest, RpmNamedLikeAnOptionIsStillTheFile) {
    const std::string sRpm = m_oDir / "--define=x.rpm";
    ASSERT_NO_FATAL_FAILURE(copyRpm("kivo-test-dash", sRpm));
    BundlePackageRPM oPackage(m_oDoc, "R1", sRpm, "LRPM", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 0);
    EXPECT_EQ(oPackage.getStatus(), 6);
    EXPECT_TRUE(installed("kivo-test-dash"));
}

TEST_F(PackageSandboxTest, CorruptedRpmFailsVerificationAndIsNotInstalled) {
    const std::string sRpm = m_oDir / "corrupt.rpm";
    ASSERT_NO_FATAL_FAILURE(corruptRpm(sRpm));
    ASSERT_NE(runTool({"rpm", "-K", sRpm}), 0);
    BundlePackageRPM oPackage(m_oDoc, "R1", sRpm, "LRPM", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 3092);
    EXPECT_EQ(oPackage.getStatus(), 7);
    EXPECT_FALSE(installed("kivo-test-corrupt"));
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sCode, "7");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sText.rfind("Could not verify signature of RPM.", 0), 0u)
        << oEntry.oLogs[0].sText;
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "1");
}

TEST_F(PackageSandboxTest, RpmThatCannotBeStartedIsNotVerified) {
    const std::string sRpm = m_oDir / "good.rpm";
    ASSERT_NO_FATAL_FAILURE(copyRpm("kivo-test-good", sRpm));
    const std::string sPath = getenv("PATH");
    setenv("PATH", m_oDir.path().c_str(), 1);
    BundlePackageRPM oPackage(m_oDoc, "R1", sRpm, "LRPM", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    const int nResult = oPackage.execute(bAlreadyCompleted);
    setenv("PATH", sPath.c_str(), 1);
    EXPECT_EQ(nResult, 3092);
    EXPECT_FALSE(installed("kivo-test-good"));
    const Entry oEntry = savedEntries(m_sLogFile).back();
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "2");
    EXPECT_EQ(oEntry.oLogs[0].sText.rfind(
                  "Could not verify signature of RPM.\nCould not start program: |rpm -K good.rpm|, "
                  "errno = 2, msg = |No such file or directory|",
                  0),
              0u)
        << oEntry.oLogs[0].sText;
}

TEST_F(PackageSandboxTest, VerifiedRpmWhoseInstallerCannotStartIsAFailure) {
    // An rpm on PATH that passes the verification and then removes itself, so "rpm -i" cannot start.
    const std::string sBin = m_oDir / "bin";
    ASSERT_EQ(mkdir(sBin.c_str(), 0755), 0);
    writeFile(sBin + "/rpm", "#!/bin/sh\n[ \"$1\" = -K ] && /bin/rm -f \"$0\" && exit 0\nexit 0\n", 0755);
    const std::string sRpm = m_oDir / "good.rpm";
    ASSERT_NO_FATAL_FAILURE(copyRpm("kivo-test-good", sRpm));
    const std::string sPath = getenv("PATH");
    setenv("PATH", sBin.c_str(), 1);
    BundlePackageRPM oPackage(m_oDoc, "R1", sRpm, "LRPM", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    const int nResult = oPackage.execute(bAlreadyCompleted);
    setenv("PATH", sPath.c_str(), 1);
    EXPECT_EQ(nResult, 3072);
    EXPECT_EQ(oPackage.getStatus(), 1);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "2");
    EXPECT_EQ(
        oEntry.oLogs[0].sText.rfind("Could not start rpm to install the package.\nCould not start program: "
                                    "|rpm -i good.rpm|, errno = 2",
                                    0),
        0u)
        << oEntry.oLogs[0].sText;
}

TEST_F(PackageSandboxTest, RpmWhoseInstallationFailsIsAFailure) {
    // The second installation of the same package is refused by rpm ("already installed").
    const std::string sRpm = m_oDir / "twice.rpm";
    ASSERT_NO_FATAL_FAILURE(copyRpm("kivo-test-twice", sRpm));
    bool bAlreadyCompleted = true;
    BundlePackageRPM oFirst(m_oDoc, "R1", sRpm, "LRPM", "", eNotSpecified);
    ASSERT_EQ(oFirst.execute(bAlreadyCompleted), 0);
    ASSERT_TRUE(installed("kivo-test-twice"));

    BundlePackageRPM oSecond(m_oDoc, "R2", sRpm, "LRPM", "", eNotSpecified);
    EXPECT_EQ(oSecond.execute(bAlreadyCompleted), 3072);
    EXPECT_EQ(oSecond.getStatus(), 1);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sCode, "1");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_NE(oEntry.oLogs[0].sOsErrCode, "0");
    EXPECT_EQ(oEntry.oLogs[0].sText.rfind("The RPM installation failed (rpm exit code ", 0), 0u)
        << oEntry.oLogs[0].sText;
    // rpm's own reason, written to its standard error, follows in the entry.
    EXPECT_NE(oEntry.oLogs[0].sText.find("is already installed"), std::string::npos) << oEntry.oLogs[0].sText;
}

TEST_F(PackageSandboxTest, RpmWhoseFolderOrFileIsMissing) {
    BundlePackageRPM oNoFolder(m_oDoc, "R1", m_oDir / "no-folder/x.rpm", "LRPM", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oNoFolder.execute(bAlreadyCompleted), 3092);
    EXPECT_EQ(savedEntries(m_sLogFile).back().sCode, "7");

    m_oDoc.ignore(false);
    BundlePackageRPM oNoFile(m_oDoc, "R2", m_oDir / "x.rpm", "LRPM", "", eNotSpecified);
    try {
        oNoFile.execute(bAlreadyCompleted);
        ADD_FAILURE() << "no exception";
    } catch (const VornSupport::VornException& e) {
        EXPECT_EQ(e.getCode(), 3075);
    }
    EXPECT_EQ(savedEntries(m_sLogFile).back().sState, "missing");
}

TEST_F(PackageSandboxTest, XupOnNoexecMountFailsWithPermissionDenied) {
    NoexecMount oMount(m_oDir / "media");
    ASSERT_TRUE(oMount.mounted());
    const std::string sPath = m_oDir / "media/BIOS.BIN";
    writeFile(sPath, recordingScript(0), 0755);
    BundlePackageXUP oPackage(m_oDoc, "R1", sPath, "FRMW", "", eNotSpecified);
    ASSERT_EQ(oPackage.validate(), 0);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 3072);
    EXPECT_FALSE(exists(m_sRecord));
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sState, "complete");
    EXPECT_EQ(oEntry.sCode, "-1");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "13");
    EXPECT_EQ(oEntry.oLogs[0].sText,
              "Could not start program: |" + sPath + " -q|, errno = 13, msg = |Permission denied|");
}

TEST_F(PackageSandboxTest, TarballOnNoexecMountFailsWhenSetupCannotStart) {
    NoexecMount oMount(m_oDir / "media");
    ASSERT_TRUE(oMount.mounted());
    const std::string sSource = m_oDir / "src";
    ASSERT_EQ(mkdir(sSource.c_str(), 0755), 0);
    writeFile(sSource + "/setup.sh", recordingScript(0), 0755);
    const std::string sArchive = m_oDir / "media/tools.tgz";
    ASSERT_EQ(runTool({"tar", "-czf", sArchive, "-C", sSource, "setup.sh"}), 0);
    BundlePackageGZ oPackage(m_oDoc, "R1", sArchive, "APAC", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 3072);
    EXPECT_FALSE(exists(m_sRecord));
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sCode, "1");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "13");
    EXPECT_NE(oEntry.oLogs[0].sText.find("errno = 13, msg = |Permission denied|"), std::string::npos)
        << oEntry.oLogs[0].sText;
}

}  // namespace
