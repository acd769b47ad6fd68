#include <gtest/gtest.h>
#include <sys/stat.h>

#include <exception>
#include <functional>
#include <string>

#include "unit/xmllog/XmllogTestSupport.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAAnyXMLDoc.h"

using VornSupport::VornException;
using VornSupport::VornString;
using xmllogtest::LogCapture;
using xmllogtest::TempDir;

namespace {

const std::string kFixtures = std::string(KIVO_FIXTURE_DIR) + "/xmllog/";

// Exposes the protected parts to the tests.
class TestDoc : public BAAnyXMLDoc {
public:
    using BAAnyXMLDoc::BAAnyXMLDoc;
    using BAAnyXMLDoc::m_bLoaded;
};

std::string vornMessage(const std::function<void()>& oCall) {
    try {
        oCall();
    } catch (const VornException& oError) {
        return oError.message() + " / code " + std::to_string(oError.getCode());
    }
    return "<no exception>";
}

TEST(BAAnyXMLDocTest, FirstElementInDocumentOrderIsUsedForReadingAndWriting) {
    TestDoc oDoc(kFixtures + "any.xml", true);
    EXPECT_FALSE(oDoc.m_bLoaded);
    EXPECT_EQ("first", oDoc.getStringAttribute("/root/item", "name"));
    oDoc.setStringAttribute("/root/item", "name", "changed");
    EXPECT_EQ("changed", oDoc.getStringAttribute("/root/item", "name"));
    EXPECT_EQ("second", oDoc.getStringAttribute("/root/item[2]", "name"));
}

TEST(BAAnyXMLDocTest, OnlyAbsoluteExpressionsThatSelectElementsFindANode) {
    TestDoc oDoc(kFixtures + "any.xml", true);
    for (const char* pszXPath :
         {"/root/item/@name", "/root/text()", "item", "root", "/nothing", "/root/empty/x"}) {
        EXPECT_EQ("BAAnyXMLDoc::getFirstNode: Node does not exist / code 0",
                  vornMessage([&] { oDoc.getFirstNode(pszXPath); }))
            << pszXPath;
    }
}

// Plain child paths are walked without XPath; they must select exactly what XPath selects for them,
// here compared with the same path as a parenthesised XPath expression.
TEST(BAAnyXMLDocTest, ChildPathsSelectWhatXPathSelects) {
    TempDir oDir;
    const std::string sFile = oDir / "log.xml";
    xmllogtest::writeFile(sFile,
                          "<?xml version=\"1.0\"?>\n<!-- c --><BundleLog xmlns:k=\"urn:k\">text"
                          "<k:SMStatus result=\"9\"/><BundleSettings a=\"1\"/>"
                          "<BundleSettings a=\"2\"><Bundle b=\"2\"/></BundleSettings><Package/><Package/>"
                          "<Progress xmlns=\"urn:other\" value=\"1\"/><Progress value=\"2\"/>"
                          "<SMStatus result=\"3\"/></BundleLog>");
    TestDoc oDoc(sFile, true);
    ASSERT_NE(nullptr, oDoc.document());
    for (const char* pszPath : {"/BundleLog", "/BundleLog/SMStatus", "/BundleLog/BundleSettings",
                                "/BundleLog/BundleSettings/Bundle", "/BundleLog/Progress",
                                "/BundleLog/rebootCount", "/Other", "/BundleLog/Package/Status"}) {
        const xmlNodePtr pWalked = BAAnyXMLDoc::findFirstNode(oDoc.document(), pszPath);
        const xmlNodePtr pSelected =
            BAAnyXMLDoc::findFirstNode(oDoc.document(), "(" + std::string(pszPath) + ")[1]");
        EXPECT_EQ(pSelected, pWalked) << pszPath;
    }
    EXPECT_EQ("3", oDoc.getStringAttribute("/BundleLog/SMStatus", "result"));
    EXPECT_EQ("2", oDoc.getStringAttribute("/BundleLog/BundleSettings/Bundle", "b"));
    EXPECT_EQ("2", oDoc.getStringAttribute("/BundleLog/Progress", "value"));
}

TEST(BAAnyXMLDocTest, ExpressionThatDoesNotEvaluateThrowsPlainExceptionAndPrintsNothing) {
    TestDoc oDoc(kFixtures + "any.xml", true);
    ::testing::internal::CaptureStderr();
    bool bPlain = false;
    try {
        oDoc.getFirstNode("/root[");
    } catch (const VornException&) {
        bPlain = false;
    } catch (const std::exception&) {
        bPlain = true;
    }
    EXPECT_TRUE(bPlain);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

TEST(BAAnyXMLDocTest, BooleansAreTrueOnlyForTheExactWordAndIntegersParseLikeStrtol) {
    TestDoc oDoc;
    oDoc.setFileName(kFixtures + "any.xml");
    oDoc.load();
    EXPECT_TRUE(oDoc.m_bLoaded);
    xmlNodePtr oItem = oDoc.getFirstNode("/root/item");
    struct Case {
        const char* pszValue;
        bool bExpected;
        int nExpected;
    } const aCases[] = {
        {"true", true, 0}, {"True", false, 0},   {"TRUE", false, 0}, {"1", false, 1},   {"yes", false, 0},
        {"", false, 0},    {"12abc", false, 12}, {" -7", false, -7}, {"abc", false, 0}, {"+5", false, 5},
    };
    for (const Case& oCase : aCases) {
        BAAnyXMLDoc::setStringAttribute(oItem, "v", oCase.pszValue);
        EXPECT_EQ(oCase.bExpected, BAAnyXMLDoc::getBoolAttribute(oItem, "v")) << "|" << oCase.pszValue << "|";
        EXPECT_EQ(oCase.nExpected, oDoc.getIntAttribute("/root/item", "v")) << "|" << oCase.pszValue << "|";
    }
    BAAnyXMLDoc::setBoolAttribute(oItem, "b", false);
    BAAnyXMLDoc::setIntAttribute(oItem, "i", -2147483647 - 1);
    EXPECT_EQ("false", BAAnyXMLDoc::getStringAttribute(oItem, "b"));
    EXPECT_EQ("-2147483648", BAAnyXMLDoc::getStringAttribute(oItem, "i"));
}

TEST(BAAnyXMLDocTest, AbsentAttributeIsLoggedAndThrownForEveryReader) {
    LogCapture oLog;
    TestDoc oDoc(kFixtures + "any.xml", true);
    const std::string sExpected = "BAAnyXMLDoc::getStringAttribute: attribute not present: missing / code 0";
    EXPECT_EQ(sExpected, vornMessage([&] { oDoc.getStringAttribute("/root/item", "missing"); }));
    EXPECT_EQ(sExpected, vornMessage([&] { oDoc.getBoolAttribute("/root/item", "missing"); }));
    EXPECT_EQ(sExpected, vornMessage([&] { oDoc.getIntAttribute("/root/item", "missing"); }));
    EXPECT_TRUE(oLog.contains(1, "BAAnyXMLDoc::getStringAttribute: attribute not found: missing"));
}

TEST(BAAnyXMLDocTest, SettingAnExistingAttributeReplacesItAndXPathSettersNeverCreateElements) {
    TestDoc oDoc(kFixtures + "any.xml", true);
    oDoc.setIntAttribute("/root/empty", "n", 1);
    oDoc.setIntAttribute("/root/empty", "n", 2);
    xmlNodePtr oEmpty = oDoc.getFirstNode("/root/empty");
    int nCount = 0;
    for (xmlAttrPtr p = oEmpty->properties; p != nullptr; p = p->next) ++nCount;
    EXPECT_EQ(1, nCount);
    EXPECT_EQ(2, oDoc.getIntAttribute("/root/empty", "n"));
    EXPECT_EQ("BAAnyXMLDoc::getFirstNode: Node does not exist / code 0",
              vornMessage([&] { oDoc.setBoolAttribute("/root/new", "b", true); }));
}

TEST(BAAnyXMLDocTest, MissingMalformedAndHostileFilesGiveAnEmptyDocumentQuietly) {
    TempDir oDir;
    ASSERT_EQ(0, ::mkfifo(oDir.file("fifo.xml").c_str(), 0600));
    ::testing::internal::CaptureStderr();
    for (const std::string& sFile :
         {oDir.file("missing.xml"), kFixtures + "malformed.xml", kFixtures + "entity-expansion.xml",
          oDir.file("fifo.xml"), oDir.path()}) {
        TestDoc oDoc(sFile, true);
        EXPECT_EQ(nullptr, oDoc.document()) << sFile;
        EXPECT_EQ("BAAnyXMLDoc::getFirstNode: Node does not exist / code 0",
                  vornMessage([&] { oDoc.getFirstNode("/BundleLog"); }))
            << sFile;
        oDoc.load();
        EXPECT_EQ(nullptr, oDoc.document()) << sFile;
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

TEST(BAAnyXMLDocTest, ExternalEntitiesAreNeitherFetchedNorSubstituted) {
    TestDoc oDoc(kFixtures + "external-entity.xml", true);
    ASSERT_NE(nullptr, oDoc.document());
    EXPECT_EQ("1", oDoc.getStringAttribute("/root", "a"));
    EXPECT_EQ(std::string::npos, xmllogtest::content(oDoc.getFirstNode("/root")).find("SECRET"));
}

TEST(BAAnyXMLDocTest, SaveWithoutDocumentFailsAndLogs) {
    TempDir oDir;
    LogCapture oLog;
    TestDoc oDoc(oDir.file("missing.xml"), true);
    EXPECT_EQ(-1, oDoc.save());
    EXPECT_TRUE(oLog.contains(1, "Error:Could not save XML log file!"));
    EXPECT_EQ(std::vector<std::string>{}, oDir.entries());

    TestDoc oNoName;
    EXPECT_EQ(-1, oNoName.save());
}

TEST(BAAnyXMLDocTest, SaveReplacesTheFileWholeAndReloads) {
    TempDir oDir;
    const std::string sFile = oDir.file("doc.xml");
    xmllogtest::writeFile(sFile, "<?xml version=\"1.0\"?>\n<root><item a=\"old\"/></root>\n");
    ASSERT_EQ(0, ::chmod(sFile.c_str(), 0640));
    struct stat oBefore {};
    ASSERT_EQ(0, ::stat(sFile.c_str(), &oBefore));

    TestDoc oDoc(sFile, true);
    oDoc.setStringAttribute("/root/item", "a", "new & <escaped>");
    ASSERT_EQ(0, oDoc.save());

    struct stat oAfter {};
    ASSERT_EQ(0, ::stat(sFile.c_str(), &oAfter));
    EXPECT_NE(oBefore.st_ino, oAfter.st_ino) << "the file must be replaced, not rewritten in place";
    EXPECT_EQ(0640u, oAfter.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"doc.xml"}, oDir.entries());
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<root><item a=\"new &amp; &lt;escaped&gt;\"/></root>\n",
              xmllogtest::readFile(sFile));
    TestDoc oReloaded(sFile, true);
    EXPECT_EQ("new & <escaped>", oReloaded.getStringAttribute("/root/item", "a"));
}

TEST(BAAnyXMLDocTest, SaveCreatesPrivateFileAndReplacesSymbolicLinkInsteadOfFollowingIt) {
    TempDir oDir;
    const std::string sTarget = oDir.file("elsewhere.xml");
    xmllogtest::writeFile(sTarget, "<untouched/>");
    TestDoc oDoc(kFixtures + "any.xml", true);

    oDoc.setFileName(oDir.file("new.xml"));
    ASSERT_EQ(0, oDoc.save());
    struct stat oNew {};
    ASSERT_EQ(0, ::stat(oDir.file("new.xml").c_str(), &oNew));
    EXPECT_EQ(0600u, oNew.st_mode & 07777);

    ASSERT_EQ(0, ::symlink(sTarget.c_str(), oDir.file("link.xml").c_str()));
    oDoc.setFileName(oDir.file("link.xml"));
    ASSERT_EQ(0, oDoc.save());
    EXPECT_EQ("<untouched/>", xmllogtest::readFile(sTarget));
    struct stat oLink {};
    ASSERT_EQ(0, ::lstat(oDir.file("link.xml").c_str(), &oLink));
    EXPECT_TRUE(S_ISREG(oLink.st_mode));
}

TEST(BAAnyXMLDocTest, FailedSaveLeavesNoFileBehind) {
    TempDir oDir;
    LogCapture oLog;
    TestDoc oDoc(kFixtures + "any.xml", true);
    oDoc.setFileName(oDir.file("doc.xml"));
    ASSERT_EQ(0, ::mkdir(oDir.file("doc.xml").c_str(), 0700)) << "a directory where the file should go";
    EXPECT_EQ(-1, oDoc.save());
    EXPECT_TRUE(oLog.contains(1, "Error:Could not save XML log file!"));
    EXPECT_EQ(std::vector<std::string>{"doc.xml"}, oDir.entries());
}

TEST(BAAnyXMLDocTest, FileNameWithUnresolvableDirectoryThrowsFromConstructorAndSetter) {
    TempDir oDir;
    const std::string sBad = oDir.file("missing/doc.xml");
    EXPECT_EQ("getAbsolutePath: Invalid path / code 0", vornMessage([&] { TestDoc oDoc(sBad, false); }));
    TestDoc oDoc;
    EXPECT_EQ("getAbsolutePath: Invalid path / code 0", vornMessage([&] { oDoc.setFileName(sBad); }));
}

}  // namespace
