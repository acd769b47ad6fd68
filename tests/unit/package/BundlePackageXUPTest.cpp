#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "package/BundlePackageXUP.h"
#include "unit/package/PackageTestSupport.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"

using kivotest::Entry;
using kivotest::exists;
using kivotest::LogCapture;
using kivotest::readRecord;
using kivotest::recordingScript;
using kivotest::savedEntries;
using kivotest::TempDir;
using kivotest::writeFile;

namespace {

class BundlePackageXUPTest : public ::testing::Test {
protected:
    BundlePackageXUPTest() {
        kivotest::freshLog(m_oDoc, m_sXupLog);
        setenv("KIVO_TEST_RECORD", m_sRecord.c_str(), 1);
    }
    ~BundlePackageXUPTest() override {
        unsetenv("KIVO_TEST_RECORD");
        unsetenv("KIVO_TEST_SNAPSHOT");
    }

    std::string package(const std::string& sName, int nExitCode) {
        const std::string sPath = m_oDir / sName;
        writeFile(sPath, recordingScript(nExitCode), 0755);
        return sPath;
    }
    int run(BundlePackageXUP& oPackage, bool& bAlreadyCompleted) {
        return oPackage.execute(bAlreadyCompleted);
    }

    TempDir m_oDir;
    std::string m_sLogFile = m_oDir / "BAUpdate.xml";
    std::string m_sXupLog = m_oDir / "XUP.log";
    std::string m_sRecord = m_oDir / "record";
    BAXMLDoc m_oDoc{m_sLogFile, false};
};

TEST_F(BundlePackageXUPTest, CommandLineIsPathThenForceQuietAndParameters) {
    struct Case {
        bool bForce;
        const char* pszParameters;
        const char* pszCommandTail;
        std::vector<std::string> oArguments;
    } aCases[] = {
        {false, "", " -q", {"-q"}},
        {true, "", " -f -q", {"-f", "-q"}},
        {true, "lang=en mode=full", " -f -q lang=en mode=full", {"-f", "-q", "lang=en", "mode=full"}},
        {false, "title=\"two words\" x=1", " -q title=\"two words\" x=1", {"-q", "title=two words", "x=1"}},
        // The runner drops one trailing character that is not a letter or digit.
        {false, "dir=/opt/", " -q dir=/opt/", {"-q", "dir=/opt"}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszCommandTail);
        m_oDoc.force(c.bForce);
        const std::string sPath = package("BIOS.BIN", 0);
        BundlePackageXUP oPackage(m_oDoc, "R1", sPath, "FRMW", c.pszParameters, eNotSpecified);
        bool bAlreadyCompleted = true;
        EXPECT_EQ(run(oPackage, bAlreadyCompleted), 0);
        EXPECT_EQ(savedEntries(m_sLogFile).back().sCommand, sPath + c.pszCommandTail);
        EXPECT_EQ(readRecord(m_sRecord).oArguments, c.oArguments);
    }
}

TEST_F(BundlePackageXUPTest, ExitCodeIsThePackageResult) {
    struct Case {
        int nExitCode;
        int nExpected;
        const char* pszRecordedCode;
        const char* pszLine;  // logged at level 4, or ""
    } aCases[] = {
        {0, 0, "0", ""},
        {1, 3072, "1", "BundlePackageXUP::execute: XUP failed, reporting failure"},
        {2, 3073, "2", "BundlePackageXUP::execute: XUP requires reboot"},
        {3, 0, "3", ""},
        {4, 3074, "4", "BundlePackageXUP::execute: XUP requires resume after reboot"},
        {7, 0, "7", ""},
        {13, 0, "13", ""},
        {15, 3093, "15", "BundlePackageXUP::execute: XUP requires container power cycle"},
        {21, 0, "21", ""},
        {-SIGKILL, 3072, "-1", "BundlePackageXUP::execute: XUP did not terminate properly"},
        {-SIGSEGV, 3072, "-1", "BundlePackageXUP::execute: XUP did not terminate properly"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE("exit code " + std::to_string(c.nExitCode));
        LogCapture oLog;
        BundlePackageXUP oPackage(m_oDoc, "R1", package("NIC.BIN", c.nExitCode), "DRVR", "", eNotSpecified);
        bool bAlreadyCompleted = true;
        EXPECT_EQ(run(oPackage, bAlreadyCompleted), c.nExpected);
        EXPECT_FALSE(bAlreadyCompleted);
        EXPECT_EQ(oPackage.getState(), BundlePackage::eComplete);
        const Entry oEntry = savedEntries(m_sLogFile).back();
        EXPECT_EQ(oEntry.sState, "complete");
        EXPECT_EQ(oEntry.sCode, c.pszRecordedCode);
        if (*c.pszLine != '\0') {
            EXPECT_TRUE(oLog.has(4, c.pszLine)) << oLog.all();
        }
    }
}

TEST_F(BundlePackageXUPTest, RunRecordsInProgressFirstThenCapturesOutputAndRemovesPackageLog) {
    setenv("KIVO_TEST_SNAPSHOT", m_sLogFile.c_str(), 1);
    const std::string sPath = package("BIOS.BIN", 0);
    BundlePackageXUP oPackage(m_oDoc, "R1", sPath, "FRMW", "", eTrue);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(run(oPackage, bAlreadyCompleted), 0);

    const std::vector<Entry> oDuringRun = savedEntries(m_sRecord + ".snapshot");
    ASSERT_EQ(oDuringRun.size(), 1u);
    EXPECT_EQ(oDuringRun[0].sState, "in-progress");
    EXPECT_EQ(oDuringRun[0].sCommand, sPath + " -q");

    const std::vector<Entry> oEntries = savedEntries(m_sLogFile);
    ASSERT_EQ(oEntries.size(), 1u);
    ASSERT_EQ(oEntries[0].oLogs.size(), 1u);
    // Standard output only; standard error is not captured.
    EXPECT_EQ(oEntries[0].oLogs[0].sText, "package output");
    EXPECT_EQ(oEntries[0].oLogs[0].sOsErrCode, "");
    EXPECT_FALSE(exists(m_sXupLog));
    struct stat oStat;
    ASSERT_EQ(stat(sPath.c_str(), &oStat), 0);
    EXPECT_EQ(oStat.st_mode & 07777, 0500u);
}

TEST_F(BundlePackageXUPTest, PathWithBlanksQuotesOrTrailingBlankIsOneArgument) {
    const std::string sFolder = m_oDir / "Update Set 1";
    ASSERT_EQ(mkdir(sFolder.c_str(), 0755), 0);
    for (const char* pszName : {"BIOS 2.4.1.BIN", "it's \"quoted\".BIN", "trailing.BIN ", "-dash.BIN"}) {
        SCOPED_TRACE(pszName);
        const std::string sPath = sFolder + "/" + pszName;
        writeFile(sPath, recordingScript(2), 0755);
        BundlePackageXUP oPackage(m_oDoc, "R1", sPath, "FRMW", "a=1", eNotSpecified);
        ASSERT_EQ(oPackage.validate(), 0);
        bool bAlreadyCompleted = true;
        EXPECT_EQ(run(oPackage, bAlreadyCompleted), 3073);
        const kivotest::Recorded oRecord = readRecord(m_sRecord);
        EXPECT_EQ(oRecord.sArgZero, sPath);
        EXPECT_EQ(oRecord.oArguments, (std::vector<std::string>{"-q", "a=1"}));
        EXPECT_EQ(savedEntries(m_sLogFile).back().sCommand, sPath + " -q a=1");
    }
}

TEST_F(BundlePackageXUPTest, PackageThatDisappearsAfterValidationFailsWithItsErrno) {
    const std::string sPath = package("BIOS.BIN", 0);
    BundlePackageXUP oPackage(m_oDoc, "R1", sPath, "FRMW", "", eNotSpecified);
    ASSERT_EQ(oPackage.validate(), 0);
    ASSERT_EQ(unlink(sPath.c_str()), 0);
    LogCapture oLog;
    bool bAlreadyCompleted = true;
    EXPECT_EQ(run(oPackage, bAlreadyCompleted), 3072);
    EXPECT_FALSE(bAlreadyCompleted);
    EXPECT_EQ(oPackage.getStatus(), -1);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sState, "complete");
    EXPECT_EQ(oEntry.sCode, "-1");
    EXPECT_EQ(oEntry.sSeverity, "5");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "2");
    EXPECT_EQ(oEntry.oLogs[0].sText,
              "Could not start program: |" + sPath + " -q|, errno = 2, msg = |No such file or directory|");
    EXPECT_TRUE(oLog.has(1, "VornExecuteProgram: could not start program: |" + sPath + " -q|, errno = 2"))
        << oLog.all();
}

TEST_F(BundlePackageXUPTest, InterpreterThatDoesNotExistIsAFailureNotAReboot) {
    const std::string sPath = m_oDir / "BROKEN.BIN";
    writeFile(sPath, "#!/no/such/interpreter\nexit 0\n", 0755);
    BundlePackageXUP oPackage(m_oDoc, "R1", sPath, "FRMW", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(run(oPackage, bAlreadyCompleted), 3072);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sCode, "-1");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "2");
}

TEST_F(BundlePackageXUPTest, PackageLogThatCannotBeCreatedLeavesOutputUncaptured) {
    m_oDoc.xupLogFileName(m_oDir / "no-such-dir/XUP.log");
    BundlePackageXUP oPackage(m_oDoc, "R1", package("BIOS.BIN", 0), "FRMW", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(run(oPackage, bAlreadyCompleted), 0);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sState, "complete");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_NE(oEntry.oLogs[0].sText.find("Unable to open file"), std::string::npos) << oEntry.oLogs[0].sText;
}

}  // namespace
