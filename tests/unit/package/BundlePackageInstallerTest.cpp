#include <gtest/gtest.h>

#include <memory>

#include "package/BundlePackageMSI.h"
#include "package/BundlePackageMSP.h"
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

class InstallerPackageTest : public ::testing::Test {
protected:
    InstallerPackageTest() {
        kivotest::freshLog(m_oDoc, m_sXupLog);
        writeFile(m_sPackage, "installer");
    }

    // Runs oPackage; returns its status code, or the code of the VornException it threw.
    static int run(BundlePackage& oPackage, bool& bAlreadyCompleted, std::string* pMessage = nullptr) {
        try {
            return oPackage.execute(bAlreadyCompleted);
        } catch (const VornException& e) {
            if (pMessage != nullptr) *pMessage = e.what();
            return e.getCode();
        }
    }

    TempDir m_oDir;
    std::string m_sLogFile = m_oDir / "BAUpdate.xml";
    std::string m_sXupLog = m_oDir / "XUP.log";
    std::string m_sPackage = m_oDir / "agent.msi";
    BAXMLDoc m_oDoc{m_sLogFile, false};
};

TEST_F(InstallerPackageTest, MsiRecordsItsCommandLineAndEndsMissing) {
    struct Case {
        bool bIgnore;
        const char* pszPackageParameters;
        const char* pszBundleParameters;
        int nExpected;
        const char* pszLoggedTail;
    } aCases[] = {
        {true, "", "", 0, " REBOOT=REALLYSUPPRESS|"},
        {true, "A=1", "B=2", 0, " REBOOT=REALLYSUPPRESS A=1|"},
        {true, "", "B=2", 0, " REBOOT=REALLYSUPPRESS B=2|"},
        {false, "", "", 3075, " REBOOT=REALLYSUPPRESS|"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszLoggedTail);
        m_oDoc.ignore(c.bIgnore);
        m_oDoc.installParams(c.pszBundleParameters);
        writeFile(m_sXupLog, "left over");
        LogCapture oLog;
        BundlePackageMSI oPackage(m_oDoc, "R1", m_sPackage, "MSI", c.pszPackageParameters, eNotSpecified);
        bool bAlreadyCompleted = true;
        std::string sMessage;
        EXPECT_EQ(run(oPackage, bAlreadyCompleted, &sMessage), c.nExpected);
        EXPECT_FALSE(bAlreadyCompleted);
        if (!c.bIgnore) {
            EXPECT_EQ(sMessage, "BundlePackageMSI::execute: MSI missing");
        }
        EXPECT_EQ(oPackage.getState(), BundlePackage::eMissing);
        const std::string sCommand = "msiexec.exe /qn /i " + m_sPackage + " /le " + m_sXupLog;
        const Entry oEntry = savedEntries(m_sLogFile).back();
        EXPECT_EQ(oEntry.sState, "missing");
        EXPECT_EQ(oEntry.sCommand, sCommand);
        EXPECT_TRUE(oLog.has(
            3, "BundlePackageMSI::execute: executing MSI.  CommandLine=|" + sCommand + c.pszLoggedTail))
            << oLog.all();
        EXPECT_FALSE(exists(m_sXupLog));
    }
}

TEST_F(InstallerPackageTest, MspWithoutInstallerProgramEndsMissing) {
    for (bool bIgnore : {true, false}) {
        m_oDoc.ignore(bIgnore);
        BundlePackageMSP oPackage(m_oDoc, "R1", m_sPackage, "MSP", "A=1", eNotSpecified);
        bool bAlreadyCompleted = true;
        std::string sMessage;
        EXPECT_EQ(run(oPackage, bAlreadyCompleted, &sMessage), bIgnore ? 0 : 3075);
        EXPECT_FALSE(bAlreadyCompleted);
        if (!bIgnore) {
            EXPECT_EQ(sMessage, "BundlePackageMSP::execute: MSP missing");
        }
        const Entry oEntry = savedEntries(m_sLogFile).back();
        EXPECT_EQ(oEntry.sState, "missing");
        // Install parameters are not passed to a patch.
        EXPECT_EQ(oEntry.sCommand,
                  "msiexec.exe /qn /p " + m_sPackage + " /le " + m_sXupLog + " REBOOT=REALLYSUPPRESS");
    }
}

TEST_F(InstallerPackageTest, MspThatRanCountsAsSuccessWhateverItReturned) {
    // An installer program on PATH that writes its log where /le says and exits with 3.
    const std::string sBin = m_oDir / "bin";
    ASSERT_EQ(mkdir(sBin.c_str(), 0755), 0);
    writeFile(sBin + "/msiexec.exe", "#!/bin/sh\necho \"patched $3\" > \"$5\"\nexit 3\n", 0755);
    const std::string sPath = getenv("PATH");
    setenv("PATH", (sBin + ":" + sPath).c_str(), 1);
    BundlePackageMSP oPackage(m_oDoc, "R1", m_sPackage, "MSP", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    const int nResult = run(oPackage, bAlreadyCompleted);
    setenv("PATH", sPath.c_str(), 1);
    EXPECT_EQ(nResult, 0);
    EXPECT_FALSE(bAlreadyCompleted);
    EXPECT_EQ(oPackage.getStatus(), 0);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sState, "complete");
    EXPECT_EQ(oEntry.sCode, "0");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sText, "patched " + m_sPackage);
    EXPECT_FALSE(exists(m_sXupLog));
    EXPECT_EQ(BundlePackageMSP(m_oDoc, "R1", m_sPackage, "MSP", "", eNotSpecified).MapReturnCode(1), 0);
}

}  // namespace
