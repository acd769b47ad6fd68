#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale>
#include <memory>
#include <stdexcept>

#include "unit/platform/PlatformTestSupport.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornStringUtilities.h"

using namespace VornSupport;

using kivo_test::hex;

namespace {

constexpr wchar_t R = 0xFFFD;

std::string codes(const VornUString& s) {
    std::string sOut;
    char szCode[12];
    for (const wchar_t c : s) {
        snprintf(szCode, sizeof szCode, "U+%04X ", static_cast<unsigned>(c));
        sOut += szCode;
    }
    return sOut;
}

// A UTF-8 locale of this machine, or null when it has none.
std::unique_ptr<std::locale> utf8Locale() {
    for (const char* pszName : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        try {
            return std::make_unique<std::locale>(pszName);
        } catch (const std::runtime_error&) {
        }
    }
    return nullptr;
}

struct WidenCase {
    VornString sBytes;
    VornUString sUtf8;
    VornUString sAscii;
};

const WidenCase kWidenCases[] = {
    {"abc", L"abc", L"abc"},
    {"", L"", L""},
    {"\xC3\xA9", L"\u00E9", {R, R}},
    {"\xE2\x82\xAC", L"\u20AC", {R, R, R}},
    {"\xF0\x9F\x98\x80", {static_cast<wchar_t>(0x1F600)}, {R, R, R, R}},
    {"a\xFF"
     "b",
     {L'a', R, L'b'},
     {L'a', R, L'b'}},
    {"\x80", {R}, {R}},
    {"\xC3", {R}, {R}},
    {"a\xE2\x82", {L'a', R}, {L'a', R, R}},
    {"\xE2\x82z", {R, L'z'}, {R, R, L'z'}},
    {"\xC0\xAF", {R, R}, {R, R}},
    {"\xED\xA0\x80", {R, R, R}, {R, R, R}},
    {"\xF4\x90\x80\x80", {R, R, R, R}, {R, R, R, R}},
    {VornString("a\0b", 3), VornUString(L"a\0b", 3), VornUString(L"a\0b", 3)},
};

TEST(VornStringUtilitiesTest, WidenReplacesEachInvalidSequenceAndGoesOn) {
    const auto pUtf8 = utf8Locale();
    if (!pUtf8) GTEST_SKIP() << "no UTF-8 locale on this machine";
    // The same UTF-8 conversion reached through the facet of a locale that has no name.
    const std::locale oUnnamed(std::locale::classic(),
                               new std::codecvt_byname<wchar_t, char, std::mbstate_t>(pUtf8->name().c_str()));
    ASSERT_EQ("*", oUnnamed.name());
    for (const WidenCase& c : kWidenCases) {
        SCOPED_TRACE("bytes " + hex(c.sBytes));
        EXPECT_EQ(codes(c.sUtf8), codes(VornStringUtilities::widen(c.sBytes, *pUtf8)));
        EXPECT_EQ(codes(c.sAscii), codes(VornStringUtilities::widen(c.sBytes, std::locale::classic())));
        // The facet knows only that a sequence is invalid, not how long it is: one U+FFFD per byte.
        const VornUString sFacet = VornStringUtilities::widen(c.sBytes, oUnnamed);
        const bool bValid = c.sUtf8.find(R) == VornUString::npos;
        if (bValid) {
            EXPECT_EQ(codes(c.sUtf8), codes(sFacet));
        } else {
            EXPECT_NE(VornUString::npos, sFacet.find(R)) << codes(sFacet);
            EXPECT_LE(sFacet.size(), c.sBytes.size());
        }
    }
}

struct NarrowCase {
    VornUString sText;
    VornString sUtf8;
    VornString sAscii;
};

const NarrowCase kNarrowCases[] = {
    {L"abc", "abc", "abc"},
    {L"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC", "??"},
    {{static_cast<wchar_t>(0x1F600)}, "\xF0\x9F\x98\x80", "?"},
    {{L'a', static_cast<wchar_t>(0xD800), L'b'}, "a?b", "a?b"},
    {{static_cast<wchar_t>(0x110000)}, "?", "?"},
};

TEST(VornStringUtilitiesTest, NarrowEncodesAndMarksWhatTheEncodingCannotExpress) {
    const auto pUtf8 = utf8Locale();
    if (!pUtf8) GTEST_SKIP() << "no UTF-8 locale on this machine";
    for (const NarrowCase& c : kNarrowCases) {
        SCOPED_TRACE("text " + codes(c.sText));
        EXPECT_EQ(hex(c.sUtf8), hex(VornStringUtilities::narrow(c.sText, *pUtf8)));
        EXPECT_EQ(hex(c.sAscii), hex(VornStringUtilities::narrow(c.sText, std::locale::classic())));
    }
}

TEST(VornStringUtilitiesTest, WidenOfALargeLogWithInvalidBytesIsLinear) {
    const auto pUtf8 = utf8Locale();
    if (!pUtf8) GTEST_SKIP() << "no UTF-8 locale on this machine";
    const std::locale oUnnamed(std::locale::classic(),
                               new std::codecvt_byname<wchar_t, char, std::mbstate_t>(pUtf8->name().c_str()));
    VornString sLog;
    const VornString sLine = "installing \xC3\xA9l\xE9ment \xFF\xFE done\n";
    while (sLog.size() < (16u << 20)) sLog += sLine;
    const std::locale* const apLocales[] = {pUtf8.get(), &std::locale::classic(), &oUnnamed};
    for (const std::locale* pLocale : apLocales) {
        SCOPED_TRACE("locale " + pLocale->name());
        const auto tStart = std::chrono::steady_clock::now();
        const VornUString sWide = VornStringUtilities::widen(sLog, *pLocale);
        const auto nSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - tStart)
                .count();
        EXPECT_LT(nSeconds, 20);
        EXPECT_LE(sWide.size(), sLog.size());
        EXPECT_GT(sWide.size(), sLog.size() / 2);
    }
}

TEST(VornStringUtilitiesTest, ExceptionMessageRoundTripsThroughTheDefaultLocale) {
    const VornException e(VornUString(L"no file |a.xml|"), 3079);
    EXPECT_EQ("no file |a.xml|", e.message());
    EXPECT_EQ(L"no file |a.xml|", e.getMessage());
    EXPECT_EQ(3079, e.getCode());
}

TEST(VornStringUtilitiesTest, DefaultLocaleLeavesTheGlobalLocaleAlone) {
    const std::string sGlobalBefore = std::locale().name();
    const std::string sCBefore = std::setlocale(LC_ALL, nullptr);
    const std::locale& oFirst = VornLocaleFactory::getDefaultLocale(true);
    EXPECT_EQ(&oFirst, &VornLocaleFactory::getDefaultLocale(true));
    EXPECT_EQ(std::locale::classic(), VornLocaleFactory::getDefaultLocale(false));
    EXPECT_EQ(sGlobalBefore, std::locale().name());
    EXPECT_EQ(sCBefore, std::setlocale(LC_ALL, nullptr));
}

TEST(VornStringUtilitiesTest, TolowerUsesTheLocaleClassification) {
    EXPECT_EQ("poweredge r740 \xC3\x89",
              VornStringUtilities::tolower("PowerEdge R740 \xC3\x89", std::locale::classic()));
}

struct TrimCase {
    VornString sText;
    VornStringUtilities::tTrimOption eOption;
    VornString sTrimmed;
};

const TrimCase kTrimCases[] = {
    {" \t a b \r\n", VornStringUtilities::eTrimBoth, "a b"},
    {" \t a b \r\n", VornStringUtilities::eTrimLeft, "a b \r\n"},
    {" \t a b \r\n", VornStringUtilities::eTrimRight, " \t a b"},
    {" \r\n\t ", VornStringUtilities::eTrimBoth, ""},
    {" \r\n\t ", VornStringUtilities::eTrimLeft, ""},
    {" \r\n\t ", VornStringUtilities::eTrimRight, ""},
    {"", VornStringUtilities::eTrimBoth, ""},
    {"x", VornStringUtilities::eTrimBoth, "x"},
};

TEST(VornStringUtilitiesTest, TrimRemovesTheCharactersAtTheChosenEnds) {
    for (const TrimCase& c : kTrimCases) {
        SCOPED_TRACE("text |" + c.sText + "| option " + std::to_string(c.eOption));
        VornString sNarrow = c.sText;
        VornStringUtilities::trim(sNarrow, " \t\r\n", c.eOption);
        EXPECT_EQ(c.sTrimmed, sNarrow);
        VornUString sWide(c.sText.begin(), c.sText.end());
        VornStringUtilities::trim(sWide, L" \t\r\n", c.eOption);
        EXPECT_EQ(VornUString(c.sTrimmed.begin(), c.sTrimmed.end()), sWide);
    }
}

}  // namespace
