// What a resume does with a package entry of every kind and every saved state: one table, one
// package per kind whose run is visible in the records. Inside the sandbox, since an RPM runs the
// real rpm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "package/BundlePackageGZ.h"
#include "package/BundlePackageMSI.h"
#include "package/BundlePackageMSP.h"
#include "package/BundlePackageRPM.h"
#include "package/BundlePackageXUP.h"
#include "sandbox/SandboxCheck.h"
#include "unit/package/PackageTestSupport.h"
#include "xmllog/BAXMLDoc.h"

using kivotest::Entry;
using kivotest::LogCapture;
using kivotest::recordingScript;
using kivotest::runTool;
using kivotest::TempDir;
using kivotest::writeFile;

namespace {

enum class Kind { eXUP, eGZ, eRPM, eMSI, eMSP };

const char* name(Kind eKind) {
    switch (eKind) {
        case Kind::eXUP:
            return "XUP";
        case Kind::eGZ:
            return "GZ";
        case Kind::eRPM:
            return "RPM";
        case Kind::eMSI:
            return "MSI";
        case Kind::eMSP:
            return "MSP";
    }
    return "";
}

class PackageResumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        KIVO_ASSERT_IN_SANDBOX();
        kivotest::freshLog(m_oDoc, m_sXupLog);
        setenv("KIVO_TEST_RECORD", (m_oDir / "record").c_str(), 1);
        // An update executable asking to run again after a reboot (3074).
        writeFile(m_oDir / "BIOS.BIN", recordingScript(4), 0755);
        // A tarball whose setup.sh succeeds (0).
        const std::string sSource = m_oDir / "src";
        ASSERT_EQ(mkdir(sSource.c_str(), 0755), 0);
        writeFile(sSource + "/setup.sh", recordingScript(0), 0755);
        ASSERT_EQ(runTool({"tar", "-czf", m_oDir / "tools.tar.gz", "-C", sSource, "setup.sh"}), 0);
        // An RPM that fails verification (3092); installer files that have no engine here (missing).
        writeFile(m_oDir / "agent.rpm", "not an rpm\n");
        writeFile(m_oDir / "driver.msi", "installer\n");
        writeFile(m_oDir / "patch.msp", "patch\n");
    }
    void TearDown() override { unsetenv("KIVO_TEST_RECORD"); }

    struct Fixture {
        const char* pszFile;
        const char* pszType;
        // A record of level 3 that only a run of the package writes.
        const char* pszRunRecord;
    };
    static Fixture fixture(Kind eKind) {
        switch (eKind) {
            case Kind::eXUP:
                return {"BIOS.BIN", "FRMW", "executing XUP."};
            case Kind::eGZ:
                return {"tools.tar.gz", "APAC", "executing tar"};
            case Kind::eRPM:
                return {"agent.rpm", "LRPM", "executing rpm: command line = |rpm -K agent.rpm|"};
            case Kind::eMSI:
                return {"driver.msi", "MSI", "executing MSI."};
            case Kind::eMSP:
                return {"patch.msp", "MSP", "executing MSP."};
        }
        return {};
    }
    std::unique_ptr<BundlePackage> resumed(Kind eKind, xmlNodePtr pNode) {
        switch (eKind) {
            case Kind::eXUP:
                return std::make_unique<BundlePackageXUP>(m_oDoc, pNode);
            case Kind::eGZ:
                return std::make_unique<BundlePackageGZ>(m_oDoc, pNode);
            case Kind::eRPM:
                return std::make_unique<BundlePackageRPM>(m_oDoc, pNode);
            case Kind::eMSI:
                return std::make_unique<BundlePackageMSI>(m_oDoc, pNode);
            case Kind::eMSP:
                return std::make_unique<BundlePackageMSP>(m_oDoc, pNode);
        }
        return nullptr;
    }

    TempDir m_oDir;
    std::string m_sXupLog = m_oDir / "XUP.log";
    BAXMLDoc m_oDoc{m_oDir / "BAUpdate.xml", false};
};

TEST_F(PackageResumeTest, EachSavedStateResumesAsDocumented) {
    struct Case {
        Kind eKind;
        const char* pszState;
        const char* pszCode;
        bool bRuns;
        int nExpected;
        bool bAlreadyCompleted;
        size_t nEntries;          // Package entries afterwards
        const char* pszSeverity;  // of the resumed entry afterwards
        size_t nLogs;             // PkgLog elements of the resumed entry afterwards
    };
    const Case aCases[] = {
        // An interrupted run runs again in its own entry, which keeps the first run's log.
        {Kind::eXUP, "in-progress", "", true, 3074, false, 1, "3", 2},
        {Kind::eGZ, "in-progress", "", true, 0, false, 1, "2", 2},
        {Kind::eRPM, "in-progress", "", true, 3092, false, 1, "3", 2},
        {Kind::eMSI, "in-progress", "", true, 0, false, 1, "", 1},
        {Kind::eMSP, "in-progress", "", true, 0, false, 1, "", 1},
        // Done before the reboot: nothing runs.
        {Kind::eXUP, "complete", "0", false, 0, true, 1, "3", 1},
        {Kind::eGZ, "complete", "0", false, 0, true, 1, "3", 1},
        {Kind::eRPM, "complete", "0", false, 0, true, 1, "3", 1},
        {Kind::eMSI, "complete", "0", false, 0, true, 1, "3", 1},
        {Kind::eMSP, "complete", "0", false, 0, true, 1, "3", 1},
        // Failed before the reboot: reported again.
        {Kind::eXUP, "complete", "1", false, 3072, true, 1, "3", 1},
        {Kind::eGZ, "complete", "1", false, 3072, true, 1, "3", 1},
        {Kind::eRPM, "complete", "1", false, 3072, true, 1, "3", 1},
        {Kind::eMSI, "complete", "1", false, 3072, true, 1, "3", 1},
        {Kind::eMSP, "complete", "1", false, 3072, true, 1, "3", 1},
        // Killed or not started: a failure for an update executable only.
        {Kind::eXUP, "complete", "-1", false, 3072, true, 1, "3", 1},
        {Kind::eGZ, "complete", "-1", false, 0, true, 1, "3", 1},
        {Kind::eRPM, "complete", "-1", false, 0, true, 1, "3", 1},
        // The reboot it asked for happened: done with result 0, except an RPM, which runs again in
        // its entry; an installer package knows no power cycle.
        {Kind::eXUP, "complete", "2", false, 0, true, 1, "2", 1},
        {Kind::eGZ, "complete", "2", false, 0, true, 1, "2", 1},
        {Kind::eRPM, "complete", "2", true, 3092, false, 1, "3", 2},
        {Kind::eMSI, "complete", "2", false, 0, true, 1, "2", 1},
        {Kind::eMSP, "complete", "2", false, 0, true, 1, "2", 1},
        {Kind::eXUP, "complete", "15", false, 0, true, 1, "2", 1},
        {Kind::eGZ, "complete", "15", false, 0, true, 1, "2", 1},
        {Kind::eRPM, "complete", "15", true, 3092, false, 1, "3", 2},
        {Kind::eMSI, "complete", "15", false, 0, true, 1, "3", 1},
        {Kind::eMSP, "complete", "15", false, 0, true, 1, "3", 1},
        // Run again after the reboot: a new entry.
        {Kind::eXUP, "complete", "4", true, 3074, false, 2, "3", 1},
        {Kind::eGZ, "complete", "4", true, 0, false, 2, "3", 1},
        {Kind::eRPM, "complete", "4", true, 3092, false, 2, "3", 1},
        {Kind::eMSI, "complete", "4", true, 0, false, 2, "3", 1},
        {Kind::eMSP, "complete", "4", true, 0, false, 2, "3", 1},
        // Not verified or not applied before the reboot: reported again by the kinds that give them.
        {Kind::eXUP, "complete", "7", false, 0, true, 1, "3", 1},
        {Kind::eGZ, "complete", "7", false, 3092, true, 1, "3", 1},
        {Kind::eRPM, "complete", "7", false, 3092, true, 1, "3", 1},
        {Kind::eXUP, "complete", "21", false, 0, true, 1, "3", 1},
        {Kind::eGZ, "complete", "22", false, 3088, true, 1, "3", 1},
        {Kind::eRPM, "complete", "23", false, 3088, true, 1, "3", 1},
        {Kind::eMSI, "complete", "21", false, 0, true, 1, "3", 1},
        // Missing before: stays so.
        {Kind::eXUP, "missing", "", false, 0, true, 1, "", 1},
        {Kind::eGZ, "missing", "", false, 0, true, 1, "", 1},
        {Kind::eRPM, "missing", "", false, 0, true, 1, "", 1},
        {Kind::eMSI, "missing", "", false, 0, true, 1, "", 1},
        {Kind::eMSP, "missing", "", false, 0, true, 1, "", 1},
        // Skipped before: reported skipped by the kinds that skip; an invalid code path otherwise.
        {Kind::eXUP, "skipped", "", false, 0, false, 1, "", 1},
        {Kind::eGZ, "skipped", "", false, 3087, true, 1, "", 1},
        {Kind::eRPM, "skipped", "", false, 3087, true, 1, "", 1},
        {Kind::eMSI, "skipped", "", false, 3087, true, 1, "", 1},
        {Kind::eMSP, "skipped", "", false, 0, false, 1, "", 1},
        // A state this library never writes: the package runs as if it never had.
        {Kind::eXUP, "unheard-of", "", true, 3074, false, 2, "", 1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(name(c.eKind)) + " " + c.pszState + " " + c.pszCode);
        const Fixture oFixture = fixture(c.eKind);
        const xmlNodePtr pNode = kivotest::resumeFromSavedLog(m_oDoc, m_sXupLog, m_oDir / oFixture.pszFile,
                                                              oFixture.pszType, c.pszState, c.pszCode);
        std::unique_ptr<BundlePackage> pPackage = resumed(c.eKind, pNode);
        LogCapture oLog;
        bool bAlreadyCompleted = !c.bAlreadyCompleted;
        EXPECT_EQ(pPackage->execute(bAlreadyCompleted), c.nExpected);
        EXPECT_EQ(bAlreadyCompleted, c.bAlreadyCompleted);
        EXPECT_EQ(oLog.contains(3, oFixture.pszRunRecord), c.bRuns);
        const std::vector<Entry> oEntries = kivotest::entries(m_oDoc.document());
        ASSERT_EQ(oEntries.size(), c.nEntries);
        EXPECT_EQ(oEntries[0].sSeverity, c.pszSeverity);
        EXPECT_EQ(oEntries[0].oLogs.size(), c.nLogs);
        if (!c.bRuns && !c.bAlreadyCompleted) {
            EXPECT_TRUE(oLog.contains(1, "::execute: invalid code path encountered"));
        }
    }
}

}  // namespace
