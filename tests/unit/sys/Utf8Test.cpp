#include <gtest/gtest.h>

#include <string>

#include "sys/Utf8.h"

namespace {

TEST(Utf8Test, DecodesStrictlyAndSaysHowMuchAnInvalidStartTakes) {
    struct Case {
        std::string sBytes;
        size_t nLength;
        uint32_t nCode;
        bool bValid;
    } aCases[] = {
        {"A", 1, 'A', true},
        {"\xC3\xA9", 2, 0xE9, true},
        {"\xE2\x82\xAC", 3, 0x20AC, true},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, true},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF, true},
        // Overlong forms, surrogates and values above U+10FFFF stop at the byte out of range.
        {"\xC0\x80", 1, 0, false},
        {"\xE0\x80\x80", 1, 0, false},
        {"\xED\xA0\x80", 1, 0, false},
        {"\xF4\x90\x80\x80", 1, 0, false},
        {"\xF5\x80", 1, 0, false},
        {"\x80", 1, 0, false},
        // A sequence cut short: what is there belongs together.
        {"\xE2\x82", 2, 0, false},
        {"\xF0\x9F\x98", 3, 0, false},
        {"\xE2\x82Z", 2, 0, false},
    };
    for (const Case& c : aCases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.sBytes.data());
        const sys::Utf8Char oChar = sys::decodeUtf8Char(p, c.sBytes.size());
        EXPECT_EQ(c.bValid, oChar.bValid) << testing::PrintToString(c.sBytes);
        EXPECT_EQ(c.nLength, oChar.nLength) << testing::PrintToString(c.sBytes);
        if (c.bValid) {
            EXPECT_EQ(c.nCode, oChar.nCode) << testing::PrintToString(c.sBytes);
        }
    }
}

TEST(Utf8Test, EncodesWhatItDecodes) {
    for (const uint32_t nCode : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
        ASSERT_TRUE(sys::isUnicodeScalar(nCode));
        std::string sText;
        sys::appendUtf8(sText, nCode);
        EXPECT_EQ(sys::utf8Length(nCode), sText.size()) << nCode;
        const sys::Utf8Char oChar =
            sys::decodeUtf8Char(reinterpret_cast<const unsigned char*>(sText.data()), sText.size());
        EXPECT_TRUE(oChar.bValid) << nCode;
        EXPECT_EQ(nCode, oChar.nCode);
    }
    for (const uint32_t nCode : {0xD800u, 0xDFFFu, 0x110000u}) EXPECT_FALSE(sys::isUnicodeScalar(nCode));
}

}  // namespace
