/*
 * Builds package entries in an in-memory BAXMLDoc and reads them back as raw libxml2 nodes, so
 * that the XML layout is checked and not only the wrapper. The document's create methods add a
 * Package element with a Status and an ExeCmd child; the BAXMLPackageNode then changes Status and
 * appends PkgLog elements. Some results depend on the document's reboot setting, which has to be
 * written before the status is set. The last tests cover the text conversions by themselves: wide
 * text to UTF-8, and the blanking of control bytes singly and in bulk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/xmllog/XmllogTestSupport.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/BAXMLPackageNode.h"
#include "xmllog/XMLText.h"

using VornSupport::VornException;
using VornSupport::VornString;
using xmllogtest::attribute;
using xmllogtest::content;
using xmllogtest::elementChildren;
using xmllogtest::TempDir;

namespace {

// The list is built anew on each call, in document order. The nodes belong to oDoc, so the
// pointers must not be used after it is gone.
std::vector<xmlNodePtr> packages(const BAXMLDoc& oDoc) {
    std::vector<xmlNodePtr> oPackages;
    for (xmlNodePtr p : elementChildren(oDoc.getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH))) {
        if (xmllogtest::name(p) == "Package") oPackages.push_back(p);
    }
    return oPackages;
}

std::vector<std::string> childNames(xmlNodePtr oNode) {
    std::vector<std::string> oNames;
    for (xmlNodePtr p : elementChildren(oNode)) oNames.push_back(xmllogtest::name(p));
    return oNames;
}

// at() throws when there are fewer children than expected, so a missing element fails the test
// instead of reading past the end.
xmlNodePtr child(xmlNodePtr oNode, size_t nIndex) { return elementChildren(oNode).at(nIndex); }

TEST(BAXMLPackageNodeTest, InProgressPackageHasStatusFirstAndCommandSecond) {
    BAXMLDoc oDoc;
    BAXMLPackageNodeAutoPtr pNode =
        oDoc.createPackage("R1", "/b/pkg.bin", "/b/pkg.bin -q -r", "XUP", "-s", eTrue);
    ASSERT_NE(nullptr, pNode);
    ASSERT_EQ(1u, packages(oDoc).size());
    xmlNodePtr oPackage = packages(oDoc)[0];
    EXPECT_EQ(oPackage, pNode->node());
    EXPECT_EQ("R1", attribute(oPackage, "releaseID"));
    EXPECT_EQ("XUP", attribute(oPackage, "packageType"));
    EXPECT_EQ("-s", attribute(oPackage, "installparams"));
    EXPECT_EQ("true", attribute(oPackage, "updateonly"));
    EXPECT_EQ("/b/pkg.bin", attribute(oPackage, "path"));
    EXPECT_EQ((std::vector<std::string>{"Status", "ExeCmd"}), childNames(oPackage));
    // The raw children pointer would also find a text node, so equality shows that not even white
    // space comes before Status.
    EXPECT_EQ(oPackage->children, child(oPackage, 0)) << "Status is the very first child node";
    EXPECT_EQ("in-progress", attribute(child(oPackage, 0), "state"));
    // The helper gives "<absent>" for an attribute that does not exist, which keeps it apart from
    // one that is present but empty. There is no code while the package is still in progress.
    EXPECT_EQ("<absent>", attribute(child(oPackage, 0), "code"));
    EXPECT_EQ("/b/pkg.bin -q -r", content(child(oPackage, 1)));
    // Destroying the wrapper must not unlink or free the element, because the document owns it.
    pNode.reset();
    EXPECT_EQ(1u, packages(oDoc).size()) << "the element outlives its wrapper";
}

TEST(BAXMLPackageNodeTest, OptionalAttributesAreWrittenOnlyWhenGiven) {
    // An empty string stands for a value that is not given. Update-only has three states: eFalse
    // is written as "false", and only eNotSpecified leaves the attribute out.
    struct Case {
        const char* pszReleaseID;
        const char* pszType;
        const char* pszParams;
        baTristateBool eUpdateOnly;
        const char* pszExpectedUpdateOnly;
    } const aCases[] = {
        {"", "", "", eNotSpecified, "<absent>"},
        {"R", "", "", eFalse, "false"},
        {"", "RPM", "", eTrue, "true"},
        {"", "", "-x", eNotSpecified, "<absent>"},
    };
    for (const Case& oCase : aCases) {
        BAXMLDoc oDoc;
        oDoc.createMissingPackage(oCase.pszReleaseID, "", oCase.pszType, oCase.pszParams, oCase.eUpdateOnly);
        xmlNodePtr oPackage = packages(oDoc).at(0);
        const std::string sCase = std::string("|") + oCase.pszReleaseID + "|" + oCase.pszType + "|" +
                                  oCase.pszParams + "| updateonly " + std::to_string(oCase.eUpdateOnly);
        EXPECT_EQ(*oCase.pszReleaseID ? oCase.pszReleaseID : "<absent>", attribute(oPackage, "releaseID"))
            << sCase;
        EXPECT_EQ(*oCase.pszType ? oCase.pszType : "<absent>", attribute(oPackage, "packageType")) << sCase;
        EXPECT_EQ(*oCase.pszParams ? oCase.pszParams : "<absent>", attribute(oPackage, "installparams"))
            << sCase;
        EXPECT_EQ(oCase.pszExpectedUpdateOnly, attribute(oPackage, "updateonly")) << sCase;
        // Unlike the optional attributes, path is written even when it is empty.
        EXPECT_EQ("", attribute(oPackage, "path")) << sCase;
        EXPECT_EQ("missing", attribute(child(oPackage, 0), "state")) << sCase;
        EXPECT_EQ("", content(child(oPackage, 1))) << sCase;
    }
}

TEST(BAXMLPackageNodeTest, SkippedPackageRecordsReasonWithCodeThree) {
    BAXMLDoc oDoc;
    oDoc.createSkippedPackage("R9", "/b/setup.msi", "MSI", "", eNotSpecified,
                              "MSI packages are not allowed here");
    xmlNodePtr oPackage = packages(oDoc).at(0);
    EXPECT_EQ((std::vector<std::string>{"Status", "ExeCmd", "PkgLog"}), childNames(oPackage));
    xmlNodePtr oStatus = child(oPackage, 0);
    EXPECT_EQ("skipped", attribute(oStatus, "state"));
    // A skipped entry does not go through the result mapping tested below: there result 3 gives
    // status 2, here code 3 comes with status 3.
    EXPECT_EQ("3", attribute(oStatus, "status"));
    EXPECT_EQ("3", attribute(oStatus, "code"));
    EXPECT_EQ("/b/setup.msi", content(child(oPackage, 1)));
    EXPECT_EQ("MSI packages are not allowed here", content(child(oPackage, 2)));
    EXPECT_EQ("3", attribute(child(oPackage, 2), "code"));
    EXPECT_EQ("<absent>", attribute(child(oPackage, 2), "osErrCode"));
}

TEST(BAXMLPackageNodeTest, ResultCodesMapToSeverities) {
    // Only result 4 is listed with a reboot setting: it gives severity 3 when the setting is true
    // and 4 when it is false. A null pszReboot leaves the setting out of the document.
    struct Case {
        int nResult;
        const char* pszReboot;
        int nSeverity;
    } const aCases[] = {
        {0, nullptr, 2},  {3, nullptr, 2},      {5, nullptr, 2},   {1, nullptr, 5},  {-1, nullptr, 5},
        {2, nullptr, 3},  {7, nullptr, 3},      {15, nullptr, 3},  {21, nullptr, 3}, {22, nullptr, 3},
        {23, nullptr, 3}, {127, nullptr, 3},    {4, "true", 3},    {4, "false", 4},  {6, nullptr, 1},
        {8, nullptr, 1},  {-31415, nullptr, 1}, {255, nullptr, 1}, {24, nullptr, 1}, {20, nullptr, 1},
    };
    for (const Case& oCase : aCases) {
        BAXMLDoc oDoc;
        // This has to come before setStatus, which for result 4 reads the setting from the
        // document and throws if it is not there.
        if (oCase.pszReboot != nullptr) oDoc.autoReboot(std::string(oCase.pszReboot) == "true");
        BAXMLPackageNodeAutoPtr pNode = oDoc.createPackage("R", "p", "p", "", "", eNotSpecified);
        pNode->setStatus(oCase.nResult);
        EXPECT_EQ(std::to_string(oCase.nSeverity), attribute(child(pNode->node(), 0), "status"))
            << "result " << oCase.nResult << " reboot " << (oCase.pszReboot ? oCase.pszReboot : "-");
    }
}

TEST(BAXMLPackageNodeTest, RunAgainAfterRebootNeedsTheRebootSetting) {
    BAXMLDoc oDoc;
    BAXMLPackageNodeAutoPtr pNode = oDoc.createPackage("R", "p", "p", "", "", eNotSpecified);
    try {
        pNode->setStatus(4);
        // Reached only if setStatus returns normally; without it the test would pass when nothing
        // is thrown.
        ADD_FAILURE() << "no exception";
    } catch (const VornException& oError) {
        EXPECT_EQ("BAAnyXMLDoc::getFirstNode: Node does not exist", oError.message());
    }
}

TEST(BAXMLPackageNodeTest, CompleteRecordsStateCodeSeverityAndLog) {
    TempDir oDir;
    xmllogtest::writeFile(oDir.file("XUP.log"), "installed\n");
    BAXMLDoc oDoc;
    BAXMLPackageNodeAutoPtr pNode = oDoc.createPackage("R", "p", "p", "", "", eNotSpecified);
    // An OS error of 0 is a real value and is written as "0"; only kIntNotSet leaves osErrCode
    // out. Result 2 is stored unchanged as the code and mapped to severity 3 for the status.
    pNode->setComplete(2, oDir.file("XUP.log"), "", 0);
    xmlNodePtr oStatus = child(pNode->node(), 0);
    EXPECT_EQ("complete", attribute(oStatus, "state"));
    EXPECT_EQ("2", attribute(oStatus, "code"));
    EXPECT_EQ("3", attribute(oStatus, "status"));
    xmlNodePtr oLog = child(pNode->node(), 2);
    EXPECT_EQ("installed", content(oLog));
    EXPECT_EQ("2", attribute(oLog, "code"));
    EXPECT_EQ("0", attribute(oLog, "osErrCode"));
}

TEST(BAXMLPackageNodeTest, ResumedPackageGetsNewSeverityAndASecondLogButKeepsStateAndCode) {
    TempDir oDir;
    const std::string sFile = oDir.file("BAUpdate.xml");
    xmllogtest::writeFile(oDir.file("XUP.log"), "second run\n");
    {
        BAXMLDoc oDoc(sFile, false);
        oDoc.autoReboot(true);
        // Result 4 needs the reboot setting made just before. No log file is named, so the prefix
        // "first run" alone becomes the first PkgLog.
        oDoc.createPackage("R", "p", "p", "", "", eNotSpecified)->setComplete(4, "", "first run");
        ASSERT_EQ(0, oDoc.save());
    }
    BAXMLDoc oDoc(sFile, true);
    // Wraps the element loaded from the file instead of creating one, so the changes below go into
    // the existing entry.
    BAXMLPackageNode oNode(oDoc, oDoc.getFirstNode(UPDATE_LOG_PACKAGE_XPATH));
    // Changes the status attribute alone: it goes from 3 (result 4 with reboot set) to 2, while
    // state stays "complete" and code stays 4.
    oNode.setStatus(0);
    oNode.setPackageLog(0, oDir.file("XUP.log"), "", kIntNotSet);
    xmlNodePtr oPackage = oNode.node();
    EXPECT_EQ((std::vector<std::string>{"Status", "ExeCmd", "PkgLog", "PkgLog"}), childNames(oPackage));
    EXPECT_EQ("complete", attribute(child(oPackage, 0), "state"));
    EXPECT_EQ("4", attribute(child(oPackage, 0), "code"));
    EXPECT_EQ("2", attribute(child(oPackage, 0), "status"));
    EXPECT_EQ("first run", content(child(oPackage, 2)));
    EXPECT_EQ("second run", content(child(oPackage, 3)));
    EXPECT_EQ("<absent>", attribute(child(oPackage, 3), "osErrCode"));
}

TEST(BAXMLPackageNodeTest, SetMissingMarksAnExistingEntry) {
    BAXMLDoc oDoc;
    BAXMLPackageNodeAutoPtr pNode = oDoc.createPackage("R", "p", "p", "", "", eNotSpecified);
    pNode->setMissing();
    EXPECT_EQ("missing", attribute(child(pNode->node(), 0), "state"));
}

TEST(BAXMLPackageNodeTest, PackagesNeedARootElement) {
    TempDir oDir;
    // Loading a file that does not exist must not throw here, outside the try block; it leaves a
    // document without a root, and createPackage is what fails.
    BAXMLDoc oDoc(oDir.file("missing.xml"), true);
    try {
        oDoc.createPackage("R", "p", "p", "", "", eNotSpecified);
        ADD_FAILURE() << "no exception";
    } catch (const VornException& oError) {
        EXPECT_EQ("BAAnyXMLDoc::getFirstNode: Node does not exist", oError.message());
    }
}

TEST(BAXMLPackageNodeTest, WideTextBecomesUtf8AndNonCharactersBecomeReplacements) {
    // U+00E9 becomes the two bytes C3 A9 and U+1F600 four bytes. A surrogate such as 0xD800, or a
    // value above 0x10FFFF, is no character and becomes U+FFFD, the bytes EF BF BD. The cases
    // above 0xFFFF need a wchar_t wider than 16 bits.
    struct Case {
        std::wstring sWide;
        std::string sUtf8;
    } const aCases[] = {
        {L"", ""},
        {L"plain", "plain"},
        {L"caf\u00e9", "caf\xC3\xA9"},
        {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD"},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(oCase.sUtf8, BAXMLPackageNode::ConvertWideToUtf8(oCase.sWide)) << oCase.sUtf8;
    }
}

TEST(BAXMLPackageNodeTest, ControlCharacterReplacementKeepsTabLineFeedAndHighBytes) {
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int n = 0; n < 256; ++n) {
        const char c = static_cast<char>(n);
        // Carriage return (13) is blanked like the other control bytes, while 127 is kept. Bytes
        // from 128 up are negative where char is signed, so a plain signed comparison with 32
        // would wrongly blank them.
        const bool bKept = n == 9 || n == 10 || n >= 32;
        EXPECT_EQ(bKept ? c : ' ', replaceControlCharSet(c)) << "byte " << n;
    }
}

TEST(BAXMLPackageNodeTest, BlankingControlBytesInBulkMatchesTheByteRule) {
    // Every byte value at every offset of the eight-byte words the bulk form reads, and lengths
    // that end inside a word.
    std::string sAll;
    for (int n = 0; n < 256; ++n) sAll += static_cast<char>(n);
    for (size_t nShift = 0; nShift < 9; ++nShift) {
        // The text is 256 + 2 * nShift bytes long: shift 3 gives 262, six bytes past the last
        // whole word. The tail repeats the lowest byte values, which all have to be blanked, so
        // leaving out the rest after the last word would show.
        const std::string sText = std::string(nShift, 'x') + sAll + sAll.substr(0, nShift);
        std::string sExpected = sText;
        for (char& c : sExpected) c = replaceControlCharSet(c);
        std::string sBlanked = sText;
        blankControlBytes(sBlanked);
        EXPECT_EQ(sExpected, sBlanked) << "shift " << nShift;
    }
}

}  // namespace
