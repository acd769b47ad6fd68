/*
 * Checks how the text of a package log reaches the PkgLog element, by a full round trip: write a
 * log file, capture it into a new document, save that, load it again and read the element. The
 * fixture's capture does this for a file and a prefix, and captureBytes wraps it for raw bytes.
 * Going through the saved file also shows that the result is XML that parses, whatever bytes the
 * log held. The cases cover decoding, trimming, read-block borders, prefixes and logs that cannot
 * be opened.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "unit/xmllog/XmllogTestSupport.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/BAXMLPackageNode.h"

using xmllogtest::attribute;
using xmllogtest::content;
using xmllogtest::TempDir;

namespace {

// Package logs in the locale's encoding are read as UTF-8 here, whatever the machine's locale is.
const bool kUtf8Locale = [] { return ::setenv("LC_ALL", "C.UTF-8", 1) == 0; }();

const std::string kFixtures = std::string(KIVO_FIXTURE_DIR) + "/xmllog/";
const char kReplacement[] = "\xEF\xBF\xBD";
const char kOpenFailure[] = "BAXMLPackageNode::setPackageLog: Unable to open file for unicode peek.";

// Writes the mark FF FE and then each unit with its low byte first, so "A" becomes 41 00.
// Surrogates are passed through unchecked, which lets the tests build broken pairs.
std::string utf16(const std::u16string& sText) {
    std::string sBytes = "\xFF\xFE";
    for (char16_t c : sText) {
        sBytes += static_cast<char>(c & 0xFF);
        sBytes += static_cast<char>(c >> 8);
    }
    return sBytes;
}

class PackageLogCaptureTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no case is judged in the wrong
    // locale.
    void SetUp() override { ASSERT_TRUE(kUtf8Locale); }

    // Captures sLogFile (with sPrefix) into a fresh package entry, saves the log and loads it back;
    // returns the PkgLog elements of the reloaded document as texts.
    std::vector<std::string> capture(const std::string& sLogFile, const std::string& sPrefix,
                                     int nOsError = kIntNotSet) {
        // The same file is used for every capture of a test. Opening it with false starts an empty
        // document, so entries of an earlier capture do not add up.
        const std::string sFile = m_oDir.file("BAUpdate.xml");
        {
            BAXMLDoc oDoc(sFile, false);
            BAXMLPackageNodeAutoPtr pNode = oDoc.createPackage("R", "p", "p", "", "", eNotSpecified);
            pNode->setPackageLog(7, sLogFile, sPrefix, nOsError);
            EXPECT_EQ(0, oDoc.save());
        }
        BAXMLDoc oLoaded(sFile, true);
        EXPECT_NE(nullptr, oLoaded.document()) << "the saved log must parse";
        std::vector<std::string> oTexts;
        // EXPECT_NE does not stop the function, and ASSERT cannot be used where a value is
        // returned, so this keeps a null document from being searched.
        if (oLoaded.document() == nullptr) return oTexts;
        for (xmlNodePtr p : xmllogtest::elementChildren(oLoaded.getFirstNode(UPDATE_LOG_PACKAGE_XPATH))) {
            if (xmllogtest::name(p) != "PkgLog") continue;
            oTexts.push_back(content(p));
            // With several PkgLog elements the last one counts; with none the values of the
            // previous capture remain.
            m_sLastCode = attribute(p, "code");
            m_sLastOsError = attribute(p, "osErrCode");
        }
        return oTexts;
    }

    std::string captureBytes(const std::string& sBytes) {
        const std::string sLog = m_oDir.file("pkg.log");
        xmllogtest::writeFile(sLog, sBytes);
        const std::vector<std::string> oTexts = capture(sLog, "");
        // A wrong number of elements is returned as text, so that a log giving no PkgLog at all
        // can be told from one with empty content.
        return oTexts.size() == 1 ? oTexts[0] : "<" + std::to_string(oTexts.size()) + " PkgLog elements>";
    }

    TempDir m_oDir;
    std::string m_sLastCode;
    std::string m_sLastOsError;
};

TEST_F(PackageLogCaptureTest, FixtureLogsAreCleanedUp) {
    struct Case {
        const char* pszFixture;
        std::string sExpected;
    } const aCases[] = {
        {"utf16-accent.log", "Installing caf\xC3\xA9 \nDone"},
        {"banner.log", "Start\n\nbody\n=== Logging started: again\n\nend"},
        {"crlf-control.log", "line1 \nline two [0m\ttab \ndone"},
        {"invalid-utf8.log", std::string("caf") + kReplacement + " latin1 \xC3\xA9 utf8\nrest of log"},
    };
    for (const Case& oCase : aCases) {
        const std::vector<std::string> oTexts = capture(kFixtures + oCase.pszFixture, "");
        ASSERT_EQ(1u, oTexts.size()) << oCase.pszFixture;
        EXPECT_EQ(oCase.sExpected, oTexts[0]) << oCase.pszFixture;
        EXPECT_EQ("7", m_sLastCode) << oCase.pszFixture;
        EXPECT_EQ("<absent>", m_sLastOsError) << oCase.pszFixture;
    }
}

TEST_F(PackageLogCaptureTest, Utf16IsDecodedWithReplacementsForUnpairedSurrogates) {
    // In "two high surrogates" D800 has no partner and becomes one replacement, while D83D still
    // pairs with DE00 to give U+1F600. A final odd byte is dropped without a replacement.
    struct Case {
        const char* pszName;
        std::string sBytes;
        std::string sExpected;
    } const aCases[] = {
        {"two letters", utf16(u"AB"), "AB"},
        {"surrogate pair", utf16(u"x\U0001F600y"), "x\xF0\x9F\x98\x80y"},
        {"lone high surrogate", utf16(std::u16string(u"a") + char16_t(0xD800) + u"b"),
         std::string("a") + kReplacement + "b"},
        {"lone low surrogate", utf16(std::u16string(u"a") + char16_t(0xDC00) + u"b"),
         std::string("a") + kReplacement + "b"},
        {"high surrogate at the end", utf16(std::u16string(u"a") + char16_t(0xDBFF)),
         std::string("a") + kReplacement},
        {"two high surrogates",
         utf16(std::u16string(u"a") + char16_t(0xD800) + char16_t(0xD83D) + char16_t(0xDE00)),
         std::string("a") + kReplacement + "\xF0\x9F\x98\x80"},
        {"final odd byte", utf16(u"ok") + "Z", "ok"},
        {"non-characters", utf16(std::u16string(u"a") + char16_t(0xFFFE) + char16_t(0xFFFF) + u"b"),
         std::string("a") + kReplacement + kReplacement + "b"},
        {"NUL inside", utf16(std::u16string(u"a") + char16_t(0) + u"b"), "a b"},
        {"mark only", "\xFF\xFE", "<0 PkgLog elements>"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(oCase.sExpected, captureBytes(oCase.sBytes)) << oCase.pszName;
    }
}

TEST_F(PackageLogCaptureTest, TextLogsKeepGoingPastInvalidBytes) {
    // Literals with a NUL inside need their length given, or the string would end at the NUL. The
    // cut-off E2 82 gives one replacement for the whole sequence, not one for each byte.
    struct Case {
        const char* pszName;
        std::string sBytes;
        std::string sExpected;
    } const aCases[] = {
        {"stray latin-1 byte", "a\xE9z and more", std::string("a") + kReplacement + "z and more"},
        {"truncated sequence at the end", "tail \xE2\x82", std::string("tail ") + kReplacement},
        {"NUL byte", std::string("abc\0def", 7), "abc def"},
        {"utf-8 non-character", "x\xEF\xBF\xBEy", std::string("x") + kReplacement + "y"},
        {"escape sequences", "\x1b[31mred\x1b[0m", " [31mred [0m"},
        {"only blanks", " \r\n\t ", "<0 PkgLog elements>"},
        {"empty", "", "<0 PkgLog elements>"},
        {"banner without line feed stays", "=== Logging started: x", "=== Logging started: x"},
        {"NUL never completes a banner", std::string("===") + '\0' + "Logging started: x\nrest",
         "=== Logging started: x\nrest"},
        {"NULs at the ends are trimmed as blanks", std::string("\0 ok \0", 6), "ok"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(oCase.sExpected, captureBytes(oCase.sBytes)) << oCase.pszName;
    }
}

TEST_F(PackageLogCaptureTest, CharactersCutByReadBlocksAreDecodedWhole) {
    // Multi-byte characters and surrogate pairs at every offset around the usual block sizes.
    std::string sText;
    // Three characters take 2 + 3 + 4 = 9 bytes, which does not divide a power of two. 64 KiB is
    // 7281 * 9 + 7, so a border there falls two bytes into a four-byte character.
    for (int i = 0; i < 40000; ++i)
        sText += (i % 3 == 0) ? "\xC3\xA9" : (i % 3 == 1) ? "\xE2\x82\xAC" : "\xF0\x9F\x98\x80";
    sText += "!";
    const std::string sCaptured = captureBytes(sText);
    EXPECT_EQ(std::string::npos, sCaptured.find(kReplacement));
    EXPECT_EQ(sText, sCaptured);

    // A sequence that a block's end cuts off and the next block does not complete is one
    // replacement, and the text after it is kept.
    const std::string sBlock(64 * 1024 - 1, 'a');
    // sBlock is one byte short of 64 KiB, so E2 is the last byte of the block. The next line drops
    // one more letter to fit both E2 and 82 in, and the third case has its last two bytes beyond
    // the border.
    EXPECT_EQ(sBlock + kReplacement + "zz", captureBytes(sBlock + "\xE2zz"));
    EXPECT_EQ(sBlock.substr(1) + kReplacement + "z", captureBytes(sBlock.substr(1) + "\xE2\x82z"));
    EXPECT_EQ(sBlock + kReplacement, captureBytes(sBlock + "\xF0\x9F\x98"));

    std::u16string sWide;
    for (int i = 0; i < 70000; ++i) sWide += (i % 2 == 0) ? u"\U0001F600" : u"e";
    const std::string sCaptured16 = captureBytes(utf16(sWide));
    EXPECT_EQ(std::string::npos, sCaptured16.find(kReplacement));
    // Each of the 35000 pairs is an emoji of four UTF-8 bytes and an "e" of one.
    EXPECT_EQ(35000u * 5u, sCaptured16.size());
}

// A log of many megabytes takes the paths made for large texts: held in memory advised for huge
// pages, escaped by kivo in the save; it reads back as it was written.
TEST_F(PackageLogCaptureTest, LogOfManyMegabytesIsCapturedWhole) {
    std::string sText;
    while (sText.size() < 5 * 1024 * 1024)
        sText += "caf\xC3\xA9 <step> & \"done\" \xE2\x82\xAC\xF0\x9F\x98\x80\n";
    // Without this the text would end in a line feed, which capturing trims, and the comparison
    // would fail.
    sText += "end";
    // EXPECT_EQ would print both texts of several megabytes on failure.
    EXPECT_TRUE(captureBytes(sText) == sText);
}

TEST_F(PackageLogCaptureTest, PrefixAloneIsStoredExactly) {
    // With no log file the prefix is not filtered like log text: carriage return and tab survive,
    // and only the byte 01 becomes a space.
    const std::vector<std::string> oTexts = capture("", "Skipped:\r\tby\x01policy");
    ASSERT_EQ(1u, oTexts.size());
    EXPECT_EQ("Skipped:\r\tby policy", oTexts[0]) << "only characters XML cannot hold are changed";
    EXPECT_EQ(std::vector<std::string>{}, capture("", ""));
}

TEST_F(PackageLogCaptureTest, PrefixIsSeparatedFromTheLogAndFilteredWithIt) {
    xmllogtest::writeFile(m_oDir.file("pkg.log"), "log\rtext\n");
    const std::vector<std::string> oTexts = capture(m_oDir.file("pkg.log"), "Pre\rfix", 0);
    ASSERT_EQ(1u, oTexts.size());
    // Together with log text the prefix is filtered too, so its carriage return becomes a space.
    EXPECT_EQ("Pre fix\n\nlog text", oTexts[0]);
    EXPECT_EQ("0", m_sLastOsError);

    xmllogtest::writeFile(m_oDir.file("blank.log"), "  \n");
    // The log is trimmed to nothing, so the prefix keeps its carriage return, and the separating
    // line feeds are still added.
    EXPECT_EQ(std::vector<std::string>{"Pre\rfix\n\n"}, capture(m_oDir.file("blank.log"), "Pre\rfix"));
}

TEST_F(PackageLogCaptureTest, UnreadableLogLeavesItsMessageInsteadOfFailing) {
    // A blocking open for reading would wait on a FIFO until a writer comes, so the capture has to
    // give up on it without waiting.
    ASSERT_EQ(0, ::mkfifo(m_oDir.file("fifo.log").c_str(), 0600));
    struct Case {
        std::string sFile;
        std::string sPrefix;
        std::string sExpected;
    } const aCases[] = {
        {m_oDir.file("missing.log"), "", kOpenFailure},
        {m_oDir.file("missing.log"), "Result", std::string("Result\n\n") + kOpenFailure},
        {m_oDir.file("fifo.log"), "", kOpenFailure},
        {m_oDir.path(), "", kOpenFailure},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(std::vector<std::string>{oCase.sExpected}, capture(oCase.sFile, oCase.sPrefix))
            << oCase.sFile;
    }
}

}  // namespace
