#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "unit/xmllog/XmllogTestSupport.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"

using VornSupport::VornException;
using VornSupport::VornString;
using xmllogtest::attribute;
using xmllogtest::LogCapture;
using xmllogtest::TempDir;

namespace {

const char kNoNode[] = "BAAnyXMLDoc::getFirstNode: Node does not exist";

std::string vornMessage(const std::function<void()>& oCall) {
    try {
        oCall();
    } catch (const VornException& oError) {
        return oError.message();
    }
    return "<no exception>";
}

TEST(BAXMLDocTest, FreshLogHoldsOnlyDateTimeAndSuccessStatus) {
    BAXMLDoc oDoc;
    const std::string sDateTime = oDoc.getStringAttribute("/BundleLog", "dateTime");
    ASSERT_EQ(20u, sDateTime.size()) << sDateTime;
    // YYYY-MM-DDThh:mm:ssZ
    const std::string sShape = "dddd-dd-ddTdd:dd:ddZ";
    for (size_t i = 0; i < sShape.size(); ++i) {
        if (sShape[i] == 'd') {
            EXPECT_TRUE(sDateTime[i] >= '0' && sDateTime[i] <= '9') << sDateTime;
        } else {
            EXPECT_EQ(sShape[i], sDateTime[i]) << sDateTime;
        }
    }
    const std::string sDump = oDoc.dumpRoot(false);
    EXPECT_EQ(
        "<BundleLog dateTime=\"" + sDateTime + "\"><SMStatus result=\"0\">Success</SMStatus></BundleLog>",
        sDump);
    EXPECT_EQ(sDump, oDoc.dumpRoot(true));
    EXPECT_EQ(0, oDoc.SMStatus());
}

TEST(BAXMLDocTest, InitForUpdateAddsValidationAndFalseSettings) {
    BAXMLDoc oDoc;
    oDoc.init(true);
    EXPECT_FALSE(oDoc.systemSupported());
    EXPECT_FALSE(oDoc.OSSupported());
    EXPECT_EQ("", oDoc.bundlePath());
    xmlNodePtr oSettings = oDoc.getFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH);
    for (const char* pszName : {"reboot", "force", "ignore", "clearpackage", "notify"}) {
        EXPECT_EQ("false", attribute(oSettings, pszName)) << pszName;
    }
}

TEST(BAXMLDocTest, ReadersOfAnEmptyLogPropagateOrGiveTheirDefaults) {
    BAXMLDoc oDoc;
    const std::pair<const char*, std::function<void()>> aPropagating[] = {
        {"autoReboot", [&] { oDoc.autoReboot(); }},
        {"force", [&] { oDoc.force(); }},
        {"ignore", [&] { oDoc.ignore(); }},
        {"clearpackage", [&] { oDoc.clearpackage(); }},
        {"notify", [&] { oDoc.notify(); }},
        {"continueOnFailure", [&] { oDoc.continueOnFailure(); }},
        {"updateonly", [&] { oDoc.updateonly(); }},
        {"preinstallenv", [&] { oDoc.preinstallenv(); }},
        {"systemSupported", [&] { oDoc.systemSupported(); }},
        {"OSSupported", [&] { oDoc.OSSupported(); }},
        {"bundlePath", [&] { oDoc.bundlePath(); }},
    };
    for (const auto& oCase : aPropagating) {
        EXPECT_EQ(kNoNode, vornMessage(oCase.second)) << oCase.first;
    }
    EXPECT_EQ("", oDoc.updateId());
    EXPECT_EQ("", oDoc.installParams());
    EXPECT_EQ("", oDoc.logTarget());
    EXPECT_EQ("", oDoc.bundleName());
    EXPECT_EQ("", oDoc.relocationFile());
    EXPECT_EQ("", oDoc.UserInfo());
    EXPECT_EQ("", oDoc.bundlePackage());
    EXPECT_TRUE(oDoc.stable());
    EXPECT_EQ(100, oDoc.progressPercent());
    EXPECT_EQ(0, oDoc.rebootCount());
}

TEST(BAXMLDocTest, WritersCreateTheElementsTheyNeedAndReadersSeeTheValues) {
    BAXMLDoc oDoc;
    oDoc.updateId("U1");
    oDoc.installParams("-q");
    oDoc.autoReboot(true);
    oDoc.force(true);
    oDoc.ignore(true);
    oDoc.clearpackage(true);
    oDoc.notify(true);
    oDoc.continueOnFailure(true);
    oDoc.preinstallenv(true);
    oDoc.updateonly(true);
    oDoc.logTarget("/tmp/user.xml");
    oDoc.bundlePath("/b");
    oDoc.bundleName("bundle.xml");
    oDoc.relocationFile("reloc.xml");
    oDoc.UserInfo("admin");
    oDoc.bundlePackage("/media/b.zip");
    oDoc.systemSupported(true);
    oDoc.OSSupported(true);

    EXPECT_EQ("U1", oDoc.updateId());
    EXPECT_EQ("-q", oDoc.installParams());
    EXPECT_TRUE(oDoc.autoReboot() && oDoc.force() && oDoc.ignore() && oDoc.clearpackage() && oDoc.notify() &&
                oDoc.continueOnFailure() && oDoc.preinstallenv() && oDoc.updateonly());
    EXPECT_TRUE(oDoc.systemSupported() && oDoc.OSSupported());
    EXPECT_EQ("/tmp/user.xml", oDoc.logTarget());
    EXPECT_EQ("/b", oDoc.bundlePath());
    EXPECT_EQ("bundle.xml", oDoc.bundleName());
    EXPECT_EQ("reloc.xml", oDoc.relocationFile());
    EXPECT_EQ("admin", oDoc.UserInfo());
    EXPECT_EQ("/media/b.zip", oDoc.bundlePackage());
    EXPECT_EQ("true", attribute(oDoc.getFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH), "preInstallEnv"));

    // One of each element, UserInfo next to Bundle.
    std::vector<std::string> oNames;
    for (xmlNodePtr p : xmllogtest::elementChildren(oDoc.getFirstNode(UPDATE_LOG_BUNDLESETTINGS_XPATH))) {
        oNames.push_back(xmllogtest::name(p));
    }
    EXPECT_EQ((std::vector<std::string>{"Bundle", "UserInfo", "BundlePackage"}), oNames);
    oNames.clear();
    for (xmlNodePtr p : xmllogtest::elementChildren(oDoc.getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH))) {
        oNames.push_back(xmllogtest::name(p));
    }
    EXPECT_EQ((std::vector<std::string>{"SMStatus", "BundleSettings", "Validation"}), oNames);
}

TEST(BAXMLDocTest, ProgressNeverGoesBackwardsAndAboveNinetyNineRemovesTheElement) {
    BAXMLDoc oDoc;
    oDoc.progressPercent(40);
    oDoc.progressPercent(30);
    EXPECT_EQ(40, oDoc.progressPercent());
    oDoc.progressPercent(99);
    EXPECT_EQ(99, oDoc.progressPercent());
    oDoc.progressPercent(100);
    EXPECT_EQ(nullptr, BAAnyXMLDoc::findFirstNode(oDoc.document(), UPDATE_LOG_PROGRESS_XPATH));
    EXPECT_EQ(100, oDoc.progressPercent());
    oDoc.progressPercent(0);
    EXPECT_EQ(0, oDoc.progressPercent());
    oDoc.progressPercent(-3);
    EXPECT_EQ(0, oDoc.progressPercent());

    xmlUnsetProp(oDoc.getFirstNode(UPDATE_LOG_PROGRESS_XPATH), BAD_CAST "value");
    EXPECT_EQ("BAAnyXMLDoc::getStringAttribute: attribute not present: value",
              vornMessage([&] { oDoc.progressPercent(); }));
}

TEST(BAXMLDocTest, RebootCountIsWrittenUnconditionallyAndRemovedAboveNinetyNine) {
    BAXMLDoc oDoc;
    oDoc.rebootCount(3);
    oDoc.rebootCount(1);
    EXPECT_EQ(1, oDoc.rebootCount());
    oDoc.rebootCount(100);
    EXPECT_EQ(0, oDoc.rebootCount());
    EXPECT_EQ(nullptr, BAAnyXMLDoc::findFirstNode(oDoc.document(), UPDATE_LOG_REBOOTCOUNT_XPATH));
}

TEST(BAXMLDocTest, BootIdIsRecordedBesideTheRebootCount) {
    BAXMLDoc oDoc;
    EXPECT_EQ("", oDoc.rebootBootId()) << "a log without the record";
    oDoc.rebootBootId("0f6b1c9e-1111-4c2d-9e8f-000000000001");
    EXPECT_EQ(0, oDoc.rebootCount()) << "the count element is created with 0";
    oDoc.rebootCount(2);
    EXPECT_EQ("0f6b1c9e-1111-4c2d-9e8f-000000000001", oDoc.rebootBootId()) << "the count leaves it alone";
    EXPECT_NE(std::string::npos,
              oDoc.dumpRoot(false).find(
                  "<rebootCount rebootCount=\"2\" boot-id=\"0f6b1c9e-1111-4c2d-9e8f-000000000001\"/>"));
    oDoc.rebootCount(100);
    EXPECT_EQ("", oDoc.rebootBootId()) << "removing the count removes the record";
}

TEST(BAXMLDocTest, StableIsFalseOnlyWhileMarkedAndTrueRemovesTheMarkOnly) {
    BAXMLDoc oDoc;
    const std::string sFresh = oDoc.dumpRoot(true);
    oDoc.stable(true);
    EXPECT_EQ(sFresh, oDoc.dumpRoot(true)) << "nothing is created by stable(true)";

    oDoc.stable(false);
    EXPECT_FALSE(oDoc.stable());
    EXPECT_NE(nullptr, BAAnyXMLDoc::findFirstNode(oDoc.document(), "/BundleLog/BundleSettings/UserInfo"));
    oDoc.stable(true);
    EXPECT_TRUE(oDoc.stable());
    EXPECT_EQ("<absent>", attribute(oDoc.getFirstNode(UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH), "stable"));
}

TEST(BAXMLDocTest, InternalAttributesStayOnDiskButNotInUserCopies) {
    TempDir oDir;
    BAXMLDoc oDoc(oDir.file("BAUpdate.xml"), false);
    oDoc.logTarget("/home/admin/copy.xml");
    oDoc.force(true);
    oDoc.stable(false);
    oDoc.bundleName("bundle.xml");

    const std::string sInternal = oDoc.dumpRoot(true);
    const std::string sPublic = oDoc.dumpRoot(false);
    EXPECT_EQ(sInternal, oDoc.dumpRoot(true)) << "the document, attribute order included, is unchanged";
    EXPECT_EQ(std::string::npos, sPublic.find("log-target")) << sPublic;
    EXPECT_EQ(std::string::npos, sPublic.find("stable")) << sPublic;
    EXPECT_NE(std::string::npos, sPublic.find("bundle=\"bundle.xml\"")) << sPublic;
    EXPECT_NE(std::string::npos, sInternal.find("log-target=\"/home/admin/copy.xml\"")) << sInternal;
    EXPECT_NE(std::string::npos, sInternal.find("stable=\"false\"")) << sInternal;

    ASSERT_EQ(0, oDoc.save());
    EXPECT_EQ(0, oDoc.saveTo(oDir.file("public.xml"), false));
    EXPECT_EQ(0, oDoc.saveTo(oDir.file("internal.xml"), true));
    const std::string sOnDisk = xmllogtest::readFile(oDir.file("BAUpdate.xml"));
    const std::string sUserCopy = xmllogtest::readFile(oDir.file("public.xml"));
    EXPECT_NE(std::string::npos, sOnDisk.find("log-target=")) << sOnDisk;
    EXPECT_NE(std::string::npos, sOnDisk.find("stable=")) << sOnDisk;
    EXPECT_EQ(sOnDisk, xmllogtest::readFile(oDir.file("internal.xml")));
    EXPECT_EQ(std::string::npos, sUserCopy.find("log-target=")) << sUserCopy;
    EXPECT_EQ(std::string::npos, sUserCopy.find("stable=")) << sUserCopy;
    EXPECT_EQ(0u, sUserCopy.find("<?xml version=\"1.0\"?>\n")) << sUserCopy;

    EXPECT_EQ(sInternal, oDoc.dumpRoot(true));
    EXPECT_EQ("/home/admin/copy.xml", oDoc.logTarget());
    EXPECT_FALSE(oDoc.stable());
}

TEST(BAXMLDocTest, SaveToReportsAFailedWrite) {
    TempDir oDir;
    LogCapture oLog;
    BAXMLDoc oDoc;
    EXPECT_EQ(-1, oDoc.saveTo(oDir.file("missing/copy.xml"), false));
    EXPECT_EQ(-1, oDoc.saveTo(oDir.file("missing/copy.xml"), true));
    EXPECT_EQ(std::vector<std::string>{}, oDir.entries());
    EXPECT_EQ(0, oDoc.saveTo(oDir.file("copy.xml"), false));
    EXPECT_EQ(std::vector<std::string>{"copy.xml"}, oDir.entries());
}

TEST(BAXMLDocTest, SavedLogLoadsBackWithTheSameState) {
    TempDir oDir;
    const std::string sFile = oDir.file("BAUpdate.xml");
    {
        BAXMLDoc oDoc(sFile, false);
        oDoc.init(true);
        oDoc.updateId("42");
        oDoc.bundlePath("/bundles/one");
        oDoc.progressPercent(55);
        oDoc.rebootCount(2);
        oDoc.stable(false);
        oDoc.SMStatus(3073);
        ASSERT_EQ(0, oDoc.save());
    }
    BAXMLDoc oLoaded(sFile, true);
    EXPECT_FALSE(oLoaded.isLoaded());
    EXPECT_EQ("42", oLoaded.updateId());
    EXPECT_EQ("/bundles/one", oLoaded.bundlePath());
    EXPECT_EQ(55, oLoaded.progressPercent());
    EXPECT_EQ(2, oLoaded.rebootCount());
    EXPECT_FALSE(oLoaded.stable());
    EXPECT_EQ(3073, oLoaded.SMStatus());
    EXPECT_FALSE(oLoaded.autoReboot());

    BAXMLDoc oFresh(sFile, false);
    EXPECT_EQ("", oFresh.updateId()) << "without load the object holds a fresh log";
    oFresh.load();
    EXPECT_TRUE(oFresh.isLoaded());
    EXPECT_EQ("42", oFresh.updateId());
}

TEST(BAXMLDocTest, TextThatIsNotValidXmlIsStoredSoThatTheFileStillLoads) {
    TempDir oDir;
    const std::string sFile = oDir.file("BAUpdate.xml");
    BAXMLDoc oDoc(sFile, false);
    oDoc.UserInfo(std::string("ad\x01min\xff\x1b", 8));
    oDoc.bundlePath("tab\there\r\nline");
    ASSERT_EQ(0, oDoc.save());
    BAXMLDoc oLoaded(sFile, true);
    ASSERT_NE(nullptr, oLoaded.document());
    EXPECT_EQ("ad min\xEF\xBF\xBD ", oLoaded.UserInfo());
    EXPECT_EQ("tab\there\r\nline", oLoaded.bundlePath());
}

TEST(BAXMLDocTest, WritersOnALogThatFailedToLoadRaiseTheMissingElement) {
    TempDir oDir;
    BAXMLDoc oDoc(oDir.file("missing.xml"), true);
    EXPECT_EQ(nullptr, oDoc.document());
    EXPECT_EQ(kNoNode, vornMessage([&] { oDoc.SMStatus(3072); }));
    EXPECT_EQ(kNoNode, vornMessage([&] { oDoc.force(true); }));
    EXPECT_EQ(kNoNode, vornMessage([&] { oDoc.progressPercent(5); }));
    EXPECT_EQ(kNoNode, vornMessage([&] { oDoc.SMStatus(); }));
    EXPECT_EQ("", oDoc.dumpRoot(false));
}

TEST(BAXMLDocTest, ReaderInAnotherThreadNeverSeesAHalfWrittenLog) {
    TempDir oDir;
    const std::string sFile = oDir.file("BAUpdate.xml");
    BAXMLDoc oWriter(sFile, false);
    for (int i = 0; i < 50; ++i) {
        oWriter.createPackage("R" + std::to_string(i), "/p", "/p", "", "", eNotSpecified)
            ->setPackageLog(0, "", std::string(2000, 'a' + i % 26), kIntNotSet);
    }
    ASSERT_EQ(0, oWriter.save());
    std::atomic<bool> bStop{false};
    std::atomic<int> nReads{0};
    std::atomic<int> nBroken{0};
    std::thread oReader([&] {
        while (!bStop || nReads == 0) {
            BAXMLDoc oRead(sFile, true);
            if (oRead.document() == nullptr) ++nBroken;
            ++nReads;
        }
    });
    for (int i = 0; i < 100; ++i) {
        oWriter.rebootCount(i % 99);
        ASSERT_EQ(0, oWriter.save());
    }
    bStop = true;
    oReader.join();
    EXPECT_EQ(0, nBroken.load()) << "of " << nReads.load() << " reads";
}

class CleanupTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sLog = m_oDir.file("BAUpdate.xml");
        m_pDoc.reset(new BAXMLDoc(m_sLog, false));
        m_pDoc->init(true);
        m_pDoc->progressPercent(60);
        m_pDoc->stable(false);
        ASSERT_EQ(0, m_pDoc->save());
    }

    TempDir m_oDir;
    std::string m_sLog;
    std::unique_ptr<BAXMLDoc> m_pDoc;
};

TEST_F(CleanupTest, WithUpdateIdTheLogIsRenamedWithoutProgressAndStable) {
    LogCapture oLog;
    m_pDoc->updateId("job-7");
    EXPECT_TRUE(m_pDoc->cleanup());
    EXPECT_EQ(std::vector<std::string>{"job-7.xml"}, m_oDir.entries());
    const std::string sFinal = xmllogtest::readFile(m_oDir.file("job-7.xml"));
    EXPECT_EQ(std::string::npos, sFinal.find("<Progress")) << sFinal;
    EXPECT_EQ(std::string::npos, sFinal.find("stable=")) << sFinal;
    EXPECT_NE(std::string::npos, sFinal.find("update-id=\"job-7\"")) << sFinal;
    EXPECT_TRUE(oLog.contains(4, "BAXMLDoc::cleanup: renamed internal log file: |" + m_sLog + "| to : |" +
                                     m_oDir.file("job-7.xml") + "|"));
}

TEST_F(CleanupTest, RenameReplacesAnEarlierLogOfTheSameId) {
    xmllogtest::writeFile(m_oDir.file("9.xml"), "old");
    m_pDoc->updateId("9");
    EXPECT_TRUE(m_pDoc->cleanup());
    EXPECT_EQ(std::vector<std::string>{"9.xml"}, m_oDir.entries());
    EXPECT_NE("old", xmllogtest::readFile(m_oDir.file("9.xml")));
}

TEST_F(CleanupTest, WithoutUpdateIdTheLogIsDeletedUnsaved) {
    LogCapture oLog;
    EXPECT_TRUE(m_pDoc->cleanup());
    EXPECT_EQ(std::vector<std::string>{}, m_oDir.entries());
    EXPECT_TRUE(oLog.contains(4, "BAXMLDoc::cleanup: deleting internal log file: |" + m_sLog + "|"));
}

TEST_F(CleanupTest, UpdateIdWithADirectoryPartIsNotUsedAsAPath) {
    LogCapture oLog;
    std::filesystem::create_directory(m_oDir.file("sub"));
    m_pDoc->updateId("sub/escaped");
    EXPECT_FALSE(m_pDoc->cleanup());
    EXPECT_FALSE(xmllogtest::exists(m_oDir.file("sub/escaped.xml")));
    EXPECT_TRUE(oLog.contains(1, "BAXMLDoc::cleanup: unable to rename internal log file: |" + m_sLog));
    EXPECT_TRUE(oLog.contains(1, "BAXMLDoc::cleanup: errno: EINVAL"));
    // The running log stays as its last save left it, for the caller to record the end there.
    EXPECT_FALSE(BAXMLDoc(m_sLog, true).stable());
}

TEST_F(CleanupTest, FailedRenameIsLoggedWithItsErrnoAndTheLogStays) {
    LogCapture oLog;
    std::filesystem::create_directory(m_oDir.file("busy.xml"));
    xmllogtest::writeFile(m_oDir.file("busy.xml/keep"), "x");
    m_pDoc->updateId("busy");
    EXPECT_FALSE(m_pDoc->cleanup());
    EXPECT_TRUE(xmllogtest::exists(m_sLog));
    EXPECT_TRUE(oLog.contains(1, "BAXMLDoc::cleanup: errno: " + std::to_string(EISDIR)));
}

TEST_F(CleanupTest, InMemoryLogOnlyRemovesTemporaryFiles) {
    BAXMLDoc oMemory;
    oMemory.updateId("x");
    EXPECT_TRUE(oMemory.cleanup());
    EXPECT_EQ(std::vector<std::string>{"BAUpdate.xml"}, m_oDir.entries());
}

TEST(BAXMLDocTest, RemoveTempFilesDeletesOnlyAnArchiveExtractionDirectory) {
    TempDir oDir;
    std::filesystem::create_directories(oDir.file("extract/pkg"));
    xmllogtest::writeFile(oDir.file("extract/pkg/file"), "x");
    BAXMLDoc oDoc;
    oDoc.bundlePath(oDir.file("extract"));
    oDoc.removeTempFiles();
    EXPECT_TRUE(xmllogtest::exists(oDir.file("extract/pkg/file"))) << "not an archive bundle";

    oDoc.bundlePackage("/media/bundle.zip");
    oDoc.removeTempFiles();
    EXPECT_FALSE(xmllogtest::exists(oDir.file("extract")));
    EXPECT_EQ(oDir.file("extract"), oDoc.bundlePath()) << "the log is left as it is";

    // A relative path is never removed (it would depend on the working directory).
    const std::string sRelative = "xmllog-relative-extract-" + std::to_string(::getpid());
    std::filesystem::create_directory(sRelative);
    oDoc.bundlePath(sRelative);
    LogCapture oLog;
    oDoc.removeTempFiles();
    EXPECT_TRUE(xmllogtest::exists(sRelative));
    EXPECT_TRUE(oLog.contains(
        1, "BAXMLDoc::removeTempFiles: Bundle package directory could not be deleted: |" + sRelative + "|"));
    std::filesystem::remove(sRelative);
}

TEST(BAXMLDocTest, BundleStartParametersOfAnArchiveBundleUseTheFixedNames) {
    TempDir oDir;
    xmllogtest::writeFile(oDir.file("reloc.xml"), "<r/>");
    BAXMLDoc oDoc;
    oDoc.bundlePath(oDir.path());
    oDoc.bundleName("mybundle.xml");
    oDoc.relocationFile(oDir.file("reloc.xml"));
    VornString sPath, sName, sReloc;
    oDoc.getBundleStartParameters(sPath, sName, sReloc);
    EXPECT_EQ(oDir.path(), sPath);
    EXPECT_EQ("mybundle.xml", sName);
    EXPECT_EQ(oDir.file("reloc.xml"), sReloc);

    oDoc.relocationFile(oDir.file("missing.xml"));
    oDoc.getBundleStartParameters(sPath, sName, sReloc);
    EXPECT_EQ("", sReloc);

    // An archive bundle: relocation.xml is looked up in the extraction directory, never in the
    // working directory.
    oDoc.bundlePackage("/media/b.zip");
    oDoc.getBundleStartParameters(sPath, sName, sReloc);
    EXPECT_EQ("bundle.xml", sName);
    EXPECT_EQ("", sReloc) << "no relocation.xml in the extraction directory";

    xmllogtest::writeFile(oDir.file("relocation.xml"), "<XUPPath/>");
    oDoc.getBundleStartParameters(sPath, sName, sReloc);
    EXPECT_EQ(oDir.file("relocation.xml"), sReloc);
}

}  // namespace
