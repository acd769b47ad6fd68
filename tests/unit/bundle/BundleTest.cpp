/*
 * Exercises Bundle and BundleStatusFolder: how a package's kind is chosen, how single results are
 * folded into one status, and how fresh and resumed updates proceed. TestBundle creates a bundle
 * directory with small scripts that exit with a chosen code, and hands out the update log either
 * fresh or reread from disk. Bundle takes its settings from that log and records status, progress
 * and package entries in it, where packageEntries picks them up, while runs() tells which programs
 * really started. The resume tests depend on a first execute having saved the log.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "BundleTestSupport.h"
#include "bundle/Bundle.h"
#include "bundle/BundleStatusFolder.h"
#include "bundle/XPathElements.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"

using bundle_test::LogCapture;
using bundle_test::readText;
using bundle_test::TempDir;
using bundle_test::writeText;
using VornSupport::VornException;

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // Replaces a value that is already set, and the destructor removes the variable rather than
    // restoring it. Only the pointer to the name is kept, so the name must outlive the object; a
    // string literal does.
    ScopedEnv(const char* pszName, const std::string& sValue) : m_pszName(pszName) {
        ::setenv(pszName, sValue.c_str(), 1);
    }
    ~ScopedEnv() { ::unsetenv(m_pszName); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_pszName;
};

// One Package element of the update log, flattened to text. A field stays empty when its attribute
// or element is absent.
struct PackageEntry {
    std::string sReleaseID;
    std::string sPath;
    std::string sState;
    std::string sCode;
    std::string sPkgLog;
};

// Asks for the attribute first because getStringAttribute throws when it is not there. An absent
// attribute and an empty one therefore look the same to the tests.
std::string attribute(xmlNodePtr pNode, const char* pszName) {
    return xmlHasProp(pNode, BAD_CAST pszName) != nullptr ? BAAnyXMLDoc::getStringAttribute(pNode, pszName)
                                                          : "";
}

// Returns the entries in document order, one for each Package element, so a package that ran twice
// appears twice.
std::vector<PackageEntry> packageEntries(const BAXMLDoc& oDoc) {
    std::vector<PackageEntry> oEntries;
    for (xmlNodePtr pPackage : selectElements(oDoc.document(), "/BundleLog/Package")) {
        PackageEntry oEntry{attribute(pPackage, "releaseID"), attribute(pPackage, "path"), "", "", ""};
        for (xmlNodePtr pChild = pPackage->children; pChild != nullptr; pChild = pChild->next) {
            // Text nodes such as line breaks between the elements are children too and have to be
            // passed over.
            if (pChild->type != XML_ELEMENT_NODE) continue;
            const std::string sName = reinterpret_cast<const char*>(pChild->name);
            if (sName == "Status") {
                oEntry.sState = attribute(pChild, "state");
                oEntry.sCode = attribute(pChild, "code");
            } else if (sName == "PkgLog") {
                // xmlNodeGetContent returns a copy that the caller must free. The text is
                // appended, so several PkgLog elements end up joined in one field.
                xmlChar* pText = xmlNodeGetContent(pChild);
                oEntry.sPkgLog += reinterpret_cast<const char*>(pText);
                xmlFree(pText);
            }
        }
        oEntries.push_back(oEntry);
    }
    return oEntries;
}

// A bundle directory with update package stand-ins, and an update log beside it.
class TestBundle {
public:
    // The variable belongs to the whole process and the destructor removes it, so two TestBundle
    // objects must not be alive at the same time. runs() reads the file it names.
    TestBundle() {
        std::filesystem::create_directory(m_sBundleDir);
        ::setenv("KIVO_TEST_PACKAGE_RUNS", m_sRuns.c_str(), 1);
    }
    ~TestBundle() { ::unsetenv("KIVO_TEST_PACKAGE_RUNS"); }
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    // Puts the stand-in exiting with nExitCode into the bundle as sName.
    void package(const std::string& sName, int nExitCode) {
        const std::string sTarget = m_sBundleDir + "/" + sName;
        // copy_file refuses a target that already exists, and a test may replace a package between
        // two runs, so the old file goes first.
        std::filesystem::remove(sTarget);
        // Works only for exit codes that have a fixture script of that name; for another code
        // copy_file throws.
        std::filesystem::copy_file(
            std::string(KIVO_FIXTURE_DIR) + "/bundle/packages/exit" + std::to_string(nExitCode) + ".sh",
            sTarget);
    }
    // bundle.xml listing Package elements built from sPackages (and any targets).
    void definition(const std::string& sPackages, const std::string& sTargets = "") {
        writeText(m_sBundleDir + "/bundle.xml",
                  "<SoftwareBundle><Contents>" + sPackages + "</Contents>" + sTargets + "</SoftwareBundle>");
    }
    // One XUP package per exit code, named p1.bin, p2.bin..., release identifiers R1, R2...
    void xupPackages(const std::vector<int>& oExitCodes) {
        std::string sPackages;
        for (size_t i = 0; i < oExitCodes.size(); ++i) {
            // Numbering starts at 1: with exit codes {2, 0}, p1.bin exits with 2 and is R1, and
            // p2.bin exits with 0 and is R2.
            const std::string sN = std::to_string(i + 1);
            package("p" + sN + ".bin", oExitCodes[i]);
            sPackages += "<Package releaseID=\"R" + sN + "\" path=\"p" + sN + ".bin\" packageType=\"LWXP\"/>";
        }
        definition(sPackages);
    }
    // A fresh update log, to be saved next to the bundle.
    std::unique_ptr<BAXMLDoc> freshLog(bool bContinueOnFailure = false, bool bIgnore = false) {
        // Creates the log in memory and gives each setting a value, since code that records
        // results reads them back and may throw on an absent one. No file appears at m_sLog until
        // something saves the document.
        auto pDoc = std::make_unique<BAXMLDoc>(m_sLog, false);
        pDoc->bundlePath(m_sBundleDir);
        pDoc->bundleName("bundle.xml");
        pDoc->relocationFile("");
        pDoc->autoReboot(false);
        pDoc->force(false);
        pDoc->ignore(bIgnore);
        pDoc->clearpackage(false);
        pDoc->notify(false);
        pDoc->continueOnFailure(bContinueOnFailure);
        pDoc->xupLogFileName(m_oDir / "XUP.log");
        return pDoc;
    }
    // The update log as a resumed update reads it from disk.
    std::unique_ptr<BAXMLDoc> savedLog() {
        // Needs a log that an earlier run has saved. The bundle path and the settings are not
        // given again, so a resumed Bundle works with what the file holds.
        auto pDoc = std::make_unique<BAXMLDoc>(m_sLog, true);
        pDoc->xupLogFileName(m_oDir / "XUP.log");
        return pDoc;
    }
    // The package programs run so far, each as "name arguments".
    std::vector<std::string> runs() const {
        std::vector<std::string> oRuns;
        std::istringstream oText(readText(m_sRuns));
        for (std::string sLine; std::getline(oText, sLine);) {
            // Shortens the program path before the first blank to its file name and keeps the rest
            // with the blank: /tmp/d/bundle/p1.bin -q becomes "p1.bin -q". A line without a blank
            // would make substr throw, and a blank in the directory name would split the path in
            // the wrong place.
            oRuns.push_back(std::filesystem::path(sLine.substr(0, sLine.find(' '))).filename().string() +
                            sLine.substr(sLine.find(' ')));
        }
        return oRuns;
    }
    const std::string& bundleDir() const { return m_sBundleDir; }
    const std::string& logFile() const { return m_sLog; }
    std::string path(const std::string& sName) const { return m_oDir / sName; }

private:
    // Must stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed after them, taking the whole directory with it.
    TempDir m_oDir{"bundlerun"};
    std::string m_sBundleDir = m_oDir / "bundle";
    std::string m_sLog = m_oDir / "BAUpdate.xml";
    std::string m_sRuns = m_oDir / "runs.txt";
};

std::string codes(const std::vector<int>& oCodes) {
    std::string s;
    for (int n : oCodes) s += std::to_string(n) + " ";
    return s;
}

}  // namespace

TEST(Bundle, PackageKindFromTypeThenSuffix) {
    struct Case {
        const char* pszName;
        const char* pszType;
        PackageKind eKind;
    };
    // A given type decides alone and in any letter case; an unknown one means XUP even for x.rpm,
    // without a second look at the suffix. Only an empty type lets the end of the name decide.
    // There .tar.gz counts but .gz alone does not, rpm needs its dot, and an ending inside a
    // directory name, as in dir.msi/x.exe, is ignored.
    const Case aCases[] = {
        {"x.rpm", "", PackageKind::eRPM},     {"x.msi", "rpm", PackageKind::eRPM},
        {"x.rpm", "MSI", PackageKind::eMSI},  {"x.rpm", "unknown", PackageKind::eXUP},
        {"x.rpm", "LWXP", PackageKind::eXUP}, {"x.tar.gz", "llxp", PackageKind::eXUP},
        {"x", "Gz", PackageKind::eGZ},        {"x", "msp", PackageKind::eMSP},
        {"a.gz", "", PackageKind::eXUP},      {"a", "", PackageKind::eXUP},
        {"", "", PackageKind::eXUP},          {"a.tar.gz", "", PackageKind::eGZ},
        {"A.TAR.GZ", "", PackageKind::eGZ},   {".tar.gz", "", PackageKind::eGZ},
        {"p.MSP", "", PackageKind::eMSP},     {"p.Msi", "", PackageKind::eMSI},
        {".rpm", "", PackageKind::eRPM},      {"rpm", "", PackageKind::eXUP},
        {"x.rpm.bin", "", PackageKind::eXUP}, {"dir.msi/x.exe", "", PackageKind::eXUP},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string("name |") + c.pszName + "|, type |" + c.pszType + "|");
        EXPECT_EQ(c.eKind, Bundle::determinePackageType(c.pszName, c.pszType));
    }
}

TEST(Bundle, StatusFoldingTable) {
    struct Case {
        std::vector<int> oCodes;
        bool bContinueOnFailure;
        std::vector<int> oStatusAfterEach;
        std::vector<bool> oDone;
    };
    // Each row lists the incoming codes, the status after each of them and whether that package
    // counts as done. For {3073, 0, 3072} the status stays 3073 over the success and turns to 3084
    // with the failure. Order matters: 3074 followed by 3072 gives 3084, while 3072 comes first
    // only with continueOnFailure, as 3085, before 3074 makes it 3084. Whether a package is done
    // depends on its own code, not on the status so far. The last row shows codes that leave the
    // status at 0.
    const Case aCases[] = {
        {{0, 0}, false, {0, 0}, {true, true}},
        {{3073, 0, 3072}, false, {3073, 3073, 3084}, {false, true, true}},
        {{3072, 3074}, true, {3085, 3084}, {true, false}},
        {{3072, 3073}, true, {3085, 3084}, {true, false}},
        {{3072, 3093}, true, {3085, 3085}, {true, false}},
        {{3072, 3088}, true, {3085, 3085}, {true, false}},
        {{3072, 3092}, true, {3085, 3085}, {true, false}},
        {{3072, 0, 3072}, true, {3085, 3085, 3085}, {true, true, true}},
        {{3072}, false, {3072}, {true}},
        {{3074, 3073}, false, {3074, 3074}, {false, false}},
        {{3073, 3074}, false, {3073, 3074}, {false, false}},
        {{3074, 3072}, false, {3074, 3084}, {false, true}},
        {{3074, 3072, 3073}, false, {3074, 3084, 3084}, {false, true, false}},
        {{3073, 3072, 3074}, false, {3073, 3084, 3084}, {false, true, false}},
        {{3087, 0}, false, {3087, 3087}, {true, true}},
        {{3086, 3087}, false, {3086, 3087}, {true, true}},
        {{3073, 3087}, false, {3073, 3073}, {false, true}},
        {{3074, 3086}, false, {3074, 3074}, {false, true}},
        {{3072, 3087}, true, {3085, 3085}, {true, true}},
        {{3088, 3087}, false, {3088, 3087}, {false, true}},
        {{3092, 3073}, false, {3092, 3084}, {false, false}},
        {{3092, 3074}, false, {3092, 3084}, {false, false}},
        {{3092, 3093}, false, {3092, 3092}, {false, false}},
        {{3092, 3087}, false, {3092, 3092}, {false, true}},
        {{3093, 3092}, false, {3093, 3092}, {false, false}},
        {{3073, 3088}, false, {3073, 3088}, {false, false}},
        {{3088, 3072}, true, {3088, 3085}, {false, true}},
        {{-1, 3075, 3076, 5, 3084}, false, {0, 0, 0, 0, 0}, {true, true, true, true, true}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE("codes " + codes(c.oCodes) + (c.bContinueOnFailure ? "with" : "without") +
                     " continueOnFailure");
        // One folder serves the whole row, because the status builds up from code to code.
        BundleStatusFolder oFolder;
        for (size_t i = 0; i < c.oCodes.size(); ++i) {
            SCOPED_TRACE("after package " + std::to_string(i + 1));
            // Both results are checked after each step, since a wrong intermediate status could be
            // covered by a later code.
            EXPECT_EQ(c.oDone[i], oFolder.fold(c.oCodes[i], [&] { return c.bContinueOnFailure; }));
            EXPECT_EQ(c.oStatusAfterEach[i], oFolder.status());
        }
    }
}

TEST(Bundle, ContinueOnFailureIsNotConsultedOnceARebootIsPending) {
    BundleStatusFolder oFolder;
    oFolder.fold(3073, [] { return true; });
    // The callable throws, so the test fails if fold asks for the setting. With 3073 already
    // folded, a failure leads to 3084 whatever the setting is, even though the first callable
    // would have answered true.
    EXPECT_TRUE(oFolder.fold(3072, []() -> bool { throw VornException("continueOnFailure read", 0); }));
    EXPECT_EQ(3084, oFolder.status());
}

TEST(Bundle, ExecuteRunsPackagesInOrderAndFoldsTheirResults) {
    struct Case {
        std::vector<int> oExitCodes;
        bool bContinueOnFailure;
        int nResult;
        size_t nRun;
        int nProgress;
    };
    // Progress is the share of packages that are done, rounded down. With {2, 0, 1} all three run,
    // but exit code 2 leaves its package unfinished while the failed one counts, so 2 of 3 gives
    // 66. {1, 0} stops after the failure with 1 of 2, which is 50. A package asking for a reboot
    // does not stop the run, as {4, 2} shows with two runs and progress 0. An empty bundle
    // succeeds with progress 0.
    const Case aCases[] = {
        {{0, 0, 0}, false, 0, 3, 100},   {{2, 0, 1}, false, 3084, 3, 66},
        {{1, 0}, false, 3072, 1, 50},    {{1, 4}, true, 3084, 2, 50},
        {{1, 15}, true, 3085, 2, 50},    {{4, 2}, false, 3074, 2, 0},
        {{0, 2, 0}, false, 3073, 3, 66}, {{}, false, 0, 0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE("exit codes " + codes(c.oExitCodes) + (c.bContinueOnFailure ? "with" : "without") +
                     " continueOnFailure");
        TestBundle oBundle;
        oBundle.xupPackages(c.oExitCodes);
        auto pDoc = oBundle.freshLog(c.bContinueOnFailure);
        Bundle oRun(*pDoc, false);
        EXPECT_EQ(c.nResult, oRun.execute(nullptr));
        // The returned status must also be in the log, because a resumed update has only the log
        // to go by.
        EXPECT_EQ(c.nResult, pDoc->SMStatus());
        EXPECT_EQ(c.nProgress, pDoc->progressPercent());
        EXPECT_TRUE(pDoc->stable());
        EXPECT_TRUE(pDoc->OSSupported());
        EXPECT_TRUE(pDoc->systemSupported());
        std::vector<std::string> oExpectedRuns;
        // Only the first nRun packages are expected: after a failure without continueOnFailure the
        // remaining programs are not started.
        for (size_t i = 0; i < c.nRun; ++i) oExpectedRuns.push_back("p" + std::to_string(i + 1) + ".bin -q");
        EXPECT_EQ(oExpectedRuns, oBundle.runs());
        const std::vector<PackageEntry> oEntries = packageEntries(*pDoc);
        // A package that was not reached leaves no entry, so entries and runs are equal in number.
        ASSERT_EQ(c.nRun, oEntries.size());
        for (size_t i = 0; i < c.nRun; ++i) {
            EXPECT_EQ("R" + std::to_string(i + 1), oEntries[i].sReleaseID);
            EXPECT_EQ(oBundle.bundleDir() + "/p" + std::to_string(i + 1) + ".bin", oEntries[i].sPath);
            EXPECT_EQ("complete", oEntries[i].sState);
            // The entry keeps the program's own exit code, for example 2, while the overall status
            // holds the folded value 3073.
            EXPECT_EQ(std::to_string(c.oExitCodes[i]), oEntries[i].sCode);
        }
    }
}

TEST(Bundle, LogOnDiskShowsStatusAndProgressOfEarlierPackagesWhileOneRuns) {
    TestBundle oBundle;
    oBundle.xupPackages({2, 0, 1});
    // Has the packages print the log file, so the output captured in each PkgLog shows the log as
    // it stood on disk while that package ran. This is how the test sees states that the final log
    // no longer contains.
    const ScopedEnv oShow("KIVO_TEST_SHOW_FILE", oBundle.logFile());
    auto pDoc = oBundle.freshLog(false);
    Bundle oRun(*pDoc, false);
    EXPECT_EQ(3084, oRun.execute(nullptr));
    const std::vector<PackageEntry> oEntries = packageEntries(*pDoc);
    ASSERT_EQ(3u, oEntries.size());
    // While the first package runs nothing has been folded, so progress is 0, and the log is
    // already marked as not stable.
    EXPECT_NE(std::string::npos, oEntries[0].sPkgLog.find("<Progress value=\"0\"/>")) << oEntries[0].sPkgLog;
    EXPECT_NE(std::string::npos, oEntries[0].sPkgLog.find("stable=\"false\"")) << oEntries[0].sPkgLog;
    EXPECT_NE(std::string::npos, oEntries[1].sPkgLog.find("<SMStatus result=\"3073\""))
        << oEntries[1].sPkgLog;
    // The first package asked for a reboot, which sets the status but does not finish the package,
    // so progress has not moved.
    EXPECT_NE(std::string::npos, oEntries[1].sPkgLog.find("<Progress value=\"0\"/>")) << oEntries[1].sPkgLog;
    EXPECT_NE(std::string::npos, oEntries[2].sPkgLog.find("<SMStatus result=\"3073\""))
        << oEntries[2].sPkgLog;
    // Now the second package is done: 1 of 3 is 33. The final 3084 comes after the third package
    // and cannot show up in its output.
    EXPECT_NE(std::string::npos, oEntries[2].sPkgLog.find("<Progress value=\"33\"/>")) << oEntries[2].sPkgLog;
}

TEST(Bundle, ExecuteReturnsAnEarlierFailureWithoutTouchingTheLog) {
    TestBundle oBundle;
    oBundle.xupPackages({0});
    auto pDoc = oBundle.freshLog();
    // Stands for a log whose update had already failed. execute must hand this status back before
    // it validates, runs or saves anything.
    pDoc->SMStatus(3072);
    const std::string sBefore = pDoc->dumpRoot(true);
    Bundle oRun(*pDoc, false);
    EXPECT_EQ(3072, oRun.execute(nullptr));
    // Comparing the whole document catches changes in places that no single check would cover,
    // such as the stable mark or the progress.
    EXPECT_EQ(sBefore, pDoc->dumpRoot(true));
    EXPECT_TRUE(oBundle.runs().empty());
    EXPECT_FALSE(std::filesystem::exists(oBundle.logFile()));
}

TEST(Bundle, ValidateChecksOSModelAndEveryPackageFile) {
    struct Case {
        const char* pszName;
        const char* pszTargets;
        bool bIgnoreMissing;
        int nResult;
        size_t nMissingEntries;
        bool bOS;
    };
    // Missing files alone give 3075. With an unsupported system as well the result is 3076, yet
    // both missing files are still entered, so the file check goes on after the first finding.
    // Ignoring missing files suppresses the entries too, but not the 3076.
    const Case aCases[] = {
        {"files missing", "", false, 3075, 2, true},
        {"files missing, ignored", "", true, 0, 0, true},
        {"OS not supported and files missing", "<TargetOSes><OperatingSystem osCode=\"WIN\"/></TargetOSes>",
         false, 3076, 2, false},
        {"OS not supported, files ignored", "<TargetOSes><OperatingSystem osCode=\"WIN\"/></TargetOSes>",
         true, 3076, 0, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        TestBundle oBundle;
        oBundle.package("present.bin", 0);
        // The file that exists stands between two that do not, so two entries prove that the
        // search continues past both a hit and a miss. The third package has no releaseID and is
        // found by its path.
        oBundle.definition(
            "<Package releaseID=\"R1\" path=\"gone1.bin\"/><Package releaseID=\"R2\" path=\"present.bin\"/>"
            "<Package path=\"gone2.rpm\"/>",
            c.pszTargets);
        auto pDoc = oBundle.freshLog();
        Bundle oRun(*pDoc, false);
        EXPECT_EQ(c.nResult, oRun.validate(c.bIgnoreMissing, nullptr));
        EXPECT_EQ(c.bOS, pDoc->OSSupported());
        EXPECT_TRUE(pDoc->systemSupported());
        // With a null pointer as second argument validate counts its own progress, up to 100 even
        // when the result is a failure.
        EXPECT_EQ(100, pDoc->progressPercent());
        const std::vector<PackageEntry> oEntries = packageEntries(*pDoc);
        ASSERT_EQ(c.nMissingEntries, oEntries.size());
        for (const PackageEntry& e : oEntries) EXPECT_EQ("missing", e.sState);
        if (c.nMissingEntries == 2) {
            EXPECT_EQ(oBundle.bundleDir() + "/gone1.bin", oEntries[0].sPath);
            EXPECT_EQ(oBundle.bundleDir() + "/gone2.rpm", oEntries[1].sPath);
        }
        EXPECT_FALSE(std::filesystem::exists(oBundle.logFile())) << "validate saves nothing";
    }
}

TEST(Bundle, ValidateLeavesProgressAloneForResume) {
    TestBundle oBundle;
    oBundle.xupPackages({0});
    auto pDoc = oBundle.freshLog();
    pDoc->progressPercent(40);
    Bundle oRun(*pDoc, false);
    // The pointer itself makes the difference, not the value behind it: the flag is false and the
    // progress still stays at 40, whereas a null pointer would let validate move it to 100.
    bool bNoProgressUpdate = false;
    EXPECT_EQ(0, oRun.validate(false, &bNoProgressUpdate));
    EXPECT_EQ(40, pDoc->progressPercent());
}

TEST(Bundle, ExecuteThrowsTheValidationFailure) {
    TestBundle oBundle;
    oBundle.definition("<Package releaseID=\"R1\" path=\"gone.bin\"/>");
    auto pDoc = oBundle.freshLog();
    // Construction succeeds although the file is missing, because files are checked only by
    // validate, which execute calls first.
    Bundle oRun(*pDoc, false);
    LogCapture oLog;
    try {
        oRun.execute(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const VornException& e) {
        // The exception carries the code from validate, so the caller can still tell missing files
        // from an unsuitable system.
        EXPECT_EQ(3075, e.getCode());
        EXPECT_STREQ("Bundle::execute: bundle validation failed", e.what());
    }
    EXPECT_TRUE(oLog.contains(1, "Bundle::execute: bundle validation failed: rc=3075"));
    // The log must be marked stable even when execute is left by an exception.
    EXPECT_TRUE(pDoc->stable());
}

TEST(Bundle, ExceptionFromAPackageEndsTheRunWithAFailureStatus) {
    TestBundle oBundle;
    // The first package leaves 3073 pending, the second runs and fails while its result 4 is being
    // recorded, and the third is there to show that the run has ended.
    oBundle.xupPackages({2, 4, 0});
    auto pDoc = oBundle.freshLog();
    // Recording result 4 needs the reboot setting: without it the package's log entry throws.
    xmlUnsetProp(selectElements(pDoc->document(), "/BundleLog/BundleSettings")[0], BAD_CAST "reboot");
    Bundle oRun(*pDoc, false);
    LogCapture oLog;
    // The third package never ran: the run must not end as "reboot required" for the first.
    EXPECT_EQ(3079, oRun.execute(nullptr));
    // The failure replaces the pending 3073, and the log agrees with the returned value.
    EXPECT_EQ(3079, pDoc->SMStatus());
    // p2.bin is in the list because the exception arises after its program has finished.
    EXPECT_EQ((std::vector<std::string>{"p1.bin -q", "p2.bin -q"}), oBundle.runs());
    // execute does not pass this exception on: it logs it once and turns it into the status,
    // unlike a validation failure, which is thrown.
    EXPECT_EQ(1u, oLog.startingWith("Bundle::execute: caught exception (ignoring): ").size());
    EXPECT_TRUE(pDoc->stable());
}

TEST(Bundle, FreshBundleUsesRelocatedDirectoriesAndAbsolutePaths) {
    TestBundle oBundle;
    const std::string sElsewhere = oBundle.path("elsewhere");
    std::filesystem::create_directory(sElsewhere);
    // Relocation entries are looked up by package key, so x.rpm, which has no releaseID, is named
    // by its path. One directory ends with a slash and the other does not; both must produce a
    // single slash in the result.
    writeText(oBundle.path("relocation.xml"), "<XUPPath><Package releaseID=\"R2\" path=\"" + sElsewhere +
                                                  "\"/><Package releaseID=\"x.rpm\" path=\"" + sElsewhere +
                                                  "/\"/></XUPPath>");
    oBundle.definition(
        "<Package releaseID=\"R1\" path=\"a.bin\"/><Package releaseID=\"R2\" path=\"b.bin\" "
        "installparams=\"-v\"/>"
        "<Package path=\"x.rpm\"/><Package releaseID=\"R4\" path=\"c.tar.gz\" packageType=\"GZ\"/>");
    auto pDoc = oBundle.freshLog();
    pDoc->relocationFile(oBundle.path("relocation.xml"));
    // The messages of interest come from the constructor, so capturing begins before it. execute
    // is not called, and the package files need not exist.
    LogCapture oLog;
    const Bundle oRun(*pDoc, false);
    EXPECT_EQ(
        (std::vector<std::string>{
            "Bundle::Bundle: creating BundlePackage: releaseID: |R1|, packagePath: |" + oBundle.bundleDir() +
                "/a.bin|",
            "Bundle::Bundle: creating BundlePackage: releaseID: |R2|, packagePath: |" + sElsewhere +
                "/b.bin|",
            "Bundle::Bundle: creating BundlePackage: releaseID: ||, packagePath: |" + sElsewhere + "/x.rpm|",
            "Bundle::Bundle: creating BundlePackage: releaseID: |R4|, packagePath: |" + oBundle.bundleDir() +
                "/c.tar.gz|"}),
        oLog.startingWith("Bundle::Bundle: creating BundlePackage"));
    std::vector<std::string> oKinds;
    for (const auto& r : oLog.records()) {
        // 11 is the length of "Package is ", the start of the message that names the chosen kind.
        // R4 gets its kind from the type, x.rpm from its suffix, and the two .bin files fall back
        // to XUP.
        if (r.sText.compare(0, 11, "Package is ") == 0) oKinds.push_back(r.sText);
    }
    EXPECT_EQ(
        (std::vector<std::string>{"Package is XUP", "Package is XUP", "Package is RPM", "Package is GZ"}),
        oKinds);
    EXPECT_TRUE(oLog.contains(3, "Bundle::Bundle: starting fresh update"));
}

TEST(Bundle, ResumeSkipsPackagesCompletedBeforeReboot) {
    TestBundle oBundle;
    oBundle.xupPackages({2, 0});
    {
        // The block ends the life of the first log and bundle before the file is read again, so
        // the resumed update can know only what was saved.
        auto pDoc = oBundle.freshLog();
        Bundle oRun(*pDoc, false);
        EXPECT_EQ(3073, oRun.execute(nullptr));
    }
    auto pDoc = oBundle.savedLog();
    LogCapture oLog;
    Bundle oResumed(*pDoc, true);
    bool bNoProgressUpdate = false;
    // Exit code 2 asked for a reboot that completes the package, so on resuming both packages
    // count as done and the pending 3073 gives way to 0.
    EXPECT_EQ(0, oResumed.execute(&bNoProgressUpdate));
    EXPECT_EQ(2u, oBundle.runs().size()) << "nothing ran again";
    // The first run ended at 1 of 2, or 50. Skipped packages are counted as done, which brings it
    // to 100.
    EXPECT_EQ(100, pDoc->progressPercent());
    EXPECT_TRUE(oLog.contains(3, "Bundle::Bundle: resuming incomplete update"));
    const std::vector<PackageEntry> oEntries = packageEntries(*pDoc);
    ASSERT_EQ(2u, oEntries.size());
}

TEST(Bundle, ResumeHandsARepeatedPackageToItsLaterEntry) {
    TestBundle oBundle;
    // Unlike 2, exit code 4 means that the package has to run again after the reboot, so each
    // resume starts it once more.
    oBundle.xupPackages({4});
    {
        auto pDoc = oBundle.freshLog();
        Bundle oRun(*pDoc, false);
        EXPECT_EQ(3074, oRun.execute(nullptr));
    }
    {
        // After the first reboot the package runs again as a new entry, and again asks for one.
        auto pDoc = oBundle.savedLog();
        Bundle oRun(*pDoc, true);
        EXPECT_EQ(3074, oRun.execute(nullptr));
        // The repeated run adds an entry and leaves the earlier one in place, so the log now holds
        // R1 twice.
        ASSERT_EQ(2u, packageEntries(*pDoc).size());
    }
    // Replaces the program under the same name, so the next run of p1.bin succeeds and ends the
    // cycle.
    oBundle.package("p1.bin", 0);
    auto pDoc = oBundle.savedLog();
    Bundle oRun(*pDoc, true);
    EXPECT_EQ(0, oRun.execute(nullptr));
    // Three runs in total: one fresh and one for each resume. Running both saved entries would
    // have made it four.
    EXPECT_EQ(3u, oBundle.runs().size()) << "the first entry was skipped, the second ran";
    // Two entries were rebuilt from the log. The first is skipped as superseded and the second is
    // the one replaced by a new run, which leaves 1 of 2, or 50, even though the update has
    // succeeded.
    EXPECT_EQ(50, pDoc->progressPercent()) << "progress counts the skipped entry too";
    const std::vector<PackageEntry> oEntries = packageEntries(*pDoc);
    ASSERT_EQ(3u, oEntries.size());
    // Earlier entries keep their codes as a record of each attempt, and the new result stands
    // last.
    EXPECT_EQ("4", oEntries[0].sCode);
    EXPECT_EQ("4", oEntries[1].sCode);
    EXPECT_EQ("0", oEntries[2].sCode);
}

TEST(Bundle, ResumeEntryWithoutPathCannotBeRebuilt) {
    TestBundle oBundle;
    // The bundle itself lists nothing, so the package can only come from the log entry made below.
    oBundle.definition("");
    auto pDoc = oBundle.freshLog();
    pDoc->createMissingPackage("R1", "/x/a.bin", "", "", eNotSpecified);
    xmlUnsetProp(selectElements(pDoc->document(), "/BundleLog/Package")[0], BAD_CAST "path");
    // In resume mode the constructor rebuilds the packages from the log entries and needs their
    // path, so the exception comes before anything could run.
    EXPECT_THROW(Bundle(*pDoc, true), VornException);
}
