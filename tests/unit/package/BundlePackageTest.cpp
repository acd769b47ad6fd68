#include <gtest/gtest.h>

#include "package/BundlePackage.h"
#include "unit/package/PackageTestSupport.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"

using kivotest::Entry;
using kivotest::exists;
using kivotest::LogCapture;
using kivotest::savedEntries;
using kivotest::TempDir;
using kivotest::writeFile;
using VornSupport::VornException;

namespace {

// A package whose run the test decides: run() writes sOutput to the package log, takes
// nReturnCode as the program's result and answers bFound. It resumes as an RPM does.
class ScriptedPackage : public BundlePackage {
public:
    using BundlePackage::BundlePackage;

    PackageKind kind() const override { return PackageKind::eRPM; }

    bool bFound = true;
    bool bSkip = false;
    int nReturnCode = 0;
    int nStartErrno = 0;
    std::string sOutput = "installer said hello";
    int nRuns = 0;
    // The entries on disk while the program "runs".
    std::vector<Entry> oEntriesDuringRun;

protected:
    RunOutcome run() override {
        if (bSkip) {
            m_errorMessage = "not for this system";
            return RunOutcome::skipped();
        }
        m_commandLine = m_sPackageAbsFileName + " --run";
        beginEntry(m_commandLine);
        if (lacksVerifiedCopy()) return RunOutcome::missing();
        ++nRuns;
        oEntriesDuringRun = savedEntries(m_oDoc.fileName());
        writeFile(m_oDoc.xupLogFileName(), sOutput);
        recordStartFailure(m_commandLine, nStartErrno);
        if (!bFound) return RunOutcome::missing();
        m_nStatus = nReturnCode;
        return RunOutcome::ran(m_oDoc.xupLogFileName(), nReturnCode);
    }
};

class BundlePackageTest : public ::testing::Test {
protected:
    BundlePackageTest() {
        kivotest::freshLog(m_oDoc, m_sXupLog);
        writeFile(m_sPackage, "payload");
    }

    TempDir m_oDir;
    std::string m_sLogFile = m_oDir / "BAUpdate.xml";
    std::string m_sXupLog = m_oDir / "XUP.log";
    std::string m_sPackage = m_oDir / "pkg.bin";
    BAXMLDoc m_oDoc{m_sLogFile, false};
};

TEST(BundlePackageStaticTest, StringToTristateBoolAcceptsOnlyTrueInAnyCapitals) {
    struct Case {
        const char* pszText;
        baTristateBool eExpected;
    } aCases[] = {{"", eNotSpecified}, {"true", eTrue}, {"TRUE", eTrue},   {"tRuE", eTrue},  {"yes", eFalse},
                  {"false", eFalse},   {"1", eFalse},   {" true", eFalse}, {"true ", eFalse}};
    for (const Case& c : aCases) {
        EXPECT_EQ(BundlePackage::StringToTristateBool(c.pszText), c.eExpected) << "|" << c.pszText << "|";
    }
}

TEST_F(BundlePackageTest, FreshPackageRecordsInProgressBeforeRunningAndCompleteAfter) {
    ScriptedPackage oPackage(m_oDoc, "R1", m_sPackage, "LLXP", "-p 1", eTrue);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 0);
    EXPECT_FALSE(bAlreadyCompleted);
    EXPECT_EQ(oPackage.getState(), BundlePackage::eComplete);
    EXPECT_EQ(oPackage.getStatus(), 0);

    ASSERT_EQ(oPackage.oEntriesDuringRun.size(), 1u);
    EXPECT_EQ(oPackage.oEntriesDuringRun[0].sState, "in-progress");
    EXPECT_EQ(oPackage.oEntriesDuringRun[0].sCommand, m_sPackage + " --run");

    const std::vector<Entry> oEntries = savedEntries(m_sLogFile);
    ASSERT_EQ(oEntries.size(), 1u);
    EXPECT_EQ(oEntries[0].sState, "complete");
    EXPECT_EQ(oEntries[0].sCode, "0");
    EXPECT_EQ(oEntries[0].sSeverity, "2");
    ASSERT_EQ(oEntries[0].oLogs.size(), 1u);
    EXPECT_EQ(oEntries[0].oLogs[0].sText, "installer said hello");
    EXPECT_EQ(oEntries[0].oLogs[0].sOsErrCode, "0");
    EXPECT_FALSE(exists(m_sXupLog));
}

TEST_F(BundlePackageTest, ResultCodeMapsToStatusCode) {
    struct Case {
        int nResult;
        int nExpected;
    } aCases[] = {{0, 0},     {1, 3072},  {2, 3073},  {3, 0},     {4, 3074}, {5, 0},     {6, 0}, {7, 3092},
                  {15, 3093}, {21, 3088}, {22, 3088}, {23, 3088}, {24, 0},   {-1, 3072}, {50, 0}};
    for (const Case& c : aCases) {
        ScriptedPackage oPackage(m_oDoc, "R" + std::to_string(c.nResult), m_sPackage, "", "", eNotSpecified);
        oPackage.nReturnCode = c.nResult;
        bool bAlreadyCompleted = true;
        EXPECT_EQ(oPackage.execute(bAlreadyCompleted), c.nExpected) << "result " << c.nResult;
        EXPECT_FALSE(bAlreadyCompleted);
        const Entry oEntry = savedEntries(m_sLogFile).back();
        EXPECT_EQ(oEntry.sCode, std::to_string(c.nResult));
        ASSERT_EQ(oEntry.oLogs.size(), 1u);
        EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, std::to_string(c.nResult));
    }
}

TEST_F(BundlePackageTest, ProgramThatCouldNotStartShowsErrnoInEntry) {
    ScriptedPackage oPackage(m_oDoc, "R1", m_sPackage, "", "", eNotSpecified);
    oPackage.nReturnCode = -1;
    oPackage.nStartErrno = 13;
    oPackage.sOutput = "partial output";
    bool bAlreadyCompleted = true;
    oPackage.execute(bAlreadyCompleted);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sCode, "-1");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "13");
    EXPECT_EQ(oEntry.oLogs[0].sText, "Could not start program: |" + m_sPackage +
                                         " --run|, errno = 13, msg = |Permission denied|\n\npartial output");
}

TEST_F(BundlePackageTest, PackageMissingAtRunTimeIsRecordedAndFailsUnlessIgnored) {
    for (bool bIgnore : {false, true}) {
        m_oDoc.ignore(bIgnore);
        ScriptedPackage oPackage(m_oDoc, "R1", m_sPackage, "", "", eNotSpecified);
        oPackage.bFound = false;
        bool bAlreadyCompleted = true;
        if (bIgnore) {
            EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 0);
        } else {
            try {
                oPackage.execute(bAlreadyCompleted);
                ADD_FAILURE() << "no exception";
            } catch (const VornException& e) {
                EXPECT_EQ(e.getCode(), 3075);
                EXPECT_STREQ(e.what(), "BundlePackage::execute: package missing");
            }
        }
        EXPECT_FALSE(bAlreadyCompleted) << "ignore " << bIgnore;
        EXPECT_EQ(oPackage.getState(), BundlePackage::eMissing);
        EXPECT_EQ(savedEntries(m_sLogFile).back().sState, "missing") << "ignore " << bIgnore;
        EXPECT_FALSE(exists(m_sXupLog));
    }
}

TEST_F(BundlePackageTest, ValidateAppendsUnsavedMissingEntryForAbsentFile) {
    LogCapture oLog;
    ScriptedPackage oPresent(m_oDoc, "R1", m_sPackage, "", "", eNotSpecified);
    EXPECT_EQ(oPresent.validate(), 0);
    const std::string sAbsent = m_oDir / "gone.bin";
    ScriptedPackage oAbsent(m_oDoc, "R2", sAbsent, "LLXP", "", eFalse);
    EXPECT_EQ(oAbsent.validate(), 3075);
    EXPECT_TRUE(oLog.has(1, "BundlePackage::validate: package is missing: |" + sAbsent + "|"));
    const std::vector<Entry> oEntries = kivotest::entries(m_oDoc.document());
    ASSERT_EQ(oEntries.size(), 1u);
    EXPECT_EQ(oEntries[0].sState, "missing");
    EXPECT_FALSE(exists(m_sLogFile));
}

TEST_F(BundlePackageTest, SkippedPackageGetsSkippedEntryWithReason) {
    ScriptedPackage oPackage(m_oDoc, "R1", m_sPackage, "", "", eNotSpecified);
    oPackage.bSkip = true;
    bool bAlreadyCompleted = false;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 3087);
    EXPECT_TRUE(bAlreadyCompleted);
    EXPECT_EQ(oPackage.nRuns, 0);
    EXPECT_EQ(oPackage.getStatus(), 3);
    const std::vector<Entry> oEntries = savedEntries(m_sLogFile);
    ASSERT_EQ(oEntries.size(), 1u);
    EXPECT_EQ(oEntries[0].sState, "skipped");
    ASSERT_EQ(oEntries[0].oLogs.size(), 1u);
    EXPECT_EQ(oEntries[0].oLogs[0].sText, "not for this system");
}

class BundlePackageResumeTest : public BundlePackageTest {
protected:
    // The entry of a saved log in sState with sCode.
    xmlNodePtr load(const std::string& sState, const std::string& sCode) {
        return kivotest::resumeFromSavedLog(m_oDoc, m_sXupLog, m_sPackage, "LLXP", sState, sCode);
    }
};

TEST_F(BundlePackageResumeTest, SecondRunAfterRebootKeepsStateAndCodeAndUpdatesSeverity) {
    ScriptedPackage oPackage(m_oDoc, load("complete", "15"));
    oPackage.nReturnCode = 1;
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 3072);
    const Entry oEntry = savedEntries(m_sLogFile).at(0);
    EXPECT_EQ(oEntry.sCode, "15");
    EXPECT_EQ(oEntry.sSeverity, "5");
    ASSERT_EQ(oEntry.oLogs.size(), 2u);
    EXPECT_EQ(oEntry.oLogs[1].sCode, "1");
}

TEST_F(BundlePackageResumeTest, ResumeConstructorReadsAttributesAndToleratesOptionalOnes) {
    LogCapture oLog;
    writeFile(m_sLogFile,
              "<?xml version=\"1.0\"?>\n<BundleLog><SMStatus result=\"0\">Success</SMStatus>"
              "<Package releaseID=\"A\" packageType=\"LLXP\" installparams=\"-x 1\" updateonly=\"TRUE\" "
              "path=\"/p/a\">"
              "<Status state=\"complete\" code=\"21\"/><ExeCmd/></Package>"
              "<Package path=\"/p/b\"><Status state=\"skipped\"/><ExeCmd/></Package>"
              "<Package releaseID=\"C\"><Status state=\"complete\" code=\"0\"/><ExeCmd/></Package>"
              "<Package path=\"/p/d\"><Status state=\"complete\"/><ExeCmd/></Package>"
              "<Package path=\"/p/e\"><ExeCmd/></Package>"
              "<Package path=\"/p/f\"><Status code=\"0\"/><ExeCmd/></Package>"
              "<Package path=\"/p/g\"><Status state=\"Complete\" code=\"0\"/><ExeCmd/></Package>"
              "</BundleLog>\n");
    m_oDoc.load();
    auto node = [this](int n) {
        return m_oDoc.getFirstNode("/BundleLog/Package[" + std::to_string(n) + "]");
    };

    ScriptedPackage oFull(m_oDoc, node(1));
    EXPECT_EQ(oFull.getReleaseID(), "A");
    EXPECT_EQ(oFull.getPackageAbsFileName(), "/p/a");
    EXPECT_EQ(oFull.getState(), BundlePackage::eComplete);
    EXPECT_EQ(oFull.getStatus(), 21);
    EXPECT_TRUE(
        oLog.has(3,
                 "BundlePackage::BundlePackage (resume): m_sReleaseID=|A|, m_sPackageAbsFileName=|/p/a|, "
                 "packageType = |LLXP|, installparams = |-x 1|, updateonly = |1|"))
        << oLog.all();

    ScriptedPackage oBare(m_oDoc, node(2));
    EXPECT_EQ(oBare.getReleaseID(), "");
    EXPECT_EQ(oBare.getState(), BundlePackage::eSkipped);
    for (const char* pszLine :
         {"no releaseID for package", "no packageType attribute for package",
          "no installparams attribute for package", "no updateonly attribute for package"}) {
        EXPECT_TRUE(oLog.has(4, std::string("BundlePackage::BundlePackage (resume): ") + pszLine)) << pszLine;
    }

    for (int n : {3, 4, 5, 6}) {
        EXPECT_THROW(ScriptedPackage(m_oDoc, node(n)), VornException) << "entry " << n;
    }
    // States are compared exactly.
    EXPECT_EQ(ScriptedPackage(m_oDoc, node(7)).getState(), BundlePackage::eNotStarted);
}

TEST_F(BundlePackageTest, CopyKeepsIdentityAndProgress) {
    ScriptedPackage oPackage(m_oDoc, "R1", m_sPackage, "LLXP", "-a", eTrue);
    oPackage.nReturnCode = 4;
    bool bAlreadyCompleted = false;
    oPackage.execute(bAlreadyCompleted);
    const ScriptedPackage oCopy(oPackage);
    EXPECT_EQ(oCopy.getReleaseID(), "R1");
    EXPECT_EQ(oCopy.getPackageAbsFileName(), m_sPackage);
    EXPECT_EQ(oCopy.getState(), BundlePackage::eComplete);
    EXPECT_EQ(oCopy.getStatus(), 4);
    EXPECT_FALSE(oCopy < oPackage);
}

}  // namespace
