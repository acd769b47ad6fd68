#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "unit/platform/PlatformTestSupport.h"
#include "zetcs/zetcs.h"

using kivo_test::hex;

namespace {

struct Case {
    std::wstring sText;
    std::string sUtf8;
};

const Case kCases[] = {
    {L"", ""},
    {L"abc", "abc"},
    {L"\u00E9", "\xC3\xA9"},
    {L"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
    {L"\uFFFF", "\xEF\xBF\xBF"},
    {{static_cast<wchar_t>(0x10000)}, "\xF0\x90\x80\x80"},
    {{static_cast<wchar_t>(0x10FFFF)}, "\xF4\x8F\xBF\xBF"},
    {{static_cast<wchar_t>(0xD800), L'x', static_cast<wchar_t>(0xDFFF)}, "\xEF\xBF\xBDx\xEF\xBF\xBD"},
    {{static_cast<wchar_t>(0x110000)}, "\xEF\xBF\xBD"},
    {{static_cast<wchar_t>(-1)}, "\xEF\xBF\xBD"},
};

TEST(KPSUCS4StrToUTF8StrTest, EncodesWithReplacementForSurrogatesAndBeyondUnicode) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("expected " + hex(c.sUtf8));
        uint32_t nSize = 0;
        ASSERT_EQ(0, KPSUCS4StrToUTF8Str(nullptr, &nSize, c.sText.c_str()));
        EXPECT_EQ(c.sUtf8.size() + 1, nSize);
        std::vector<char> oBuffer(nSize, 'X');
        ASSERT_EQ(0, KPSUCS4StrToUTF8Str(oBuffer.data(), &nSize, c.sText.c_str()));
        EXPECT_EQ('\0', oBuffer.back());
        EXPECT_EQ(hex(c.sUtf8), hex(std::string(oBuffer.data())));
    }
}

TEST(KPSUCS4StrToUTF8StrTest, BufferTooSmallFailsWithoutPartialCharacters) {
    uint32_t nSize = 3;
    char szBuffer[3] = {'X', 'X', 'X'};
    EXPECT_NE(0, KPSUCS4StrToUTF8Str(szBuffer, &nSize, L"\u20AC"));
    EXPECT_EQ('\0', szBuffer[0]);
    EXPECT_EQ(4u, nSize);
}

TEST(KPSUCS4StrToUTF8StrTest, MissingArgumentsFail) {
    uint32_t nSize = 0;
    EXPECT_NE(0, KPSUCS4StrToUTF8Str(nullptr, nullptr, L"a"));
    EXPECT_NE(0, KPSUCS4StrToUTF8Str(nullptr, &nSize, nullptr));
}

}  // namespace
