#include <gtest/gtest.h>

#include <vector>

#include "vornsupt/VornCommandLine.h"

using namespace VornSupport;

namespace {

VornString joined(const std::vector<VornString>& oWords) {
    VornString s;
    for (const VornString& sWord : oWords) s += "[" + sWord + "]";
    return s;
}

struct ParseCase {
    VornString sLine;
    bool bComplete;
    std::vector<VornString> oWords;
};

const ParseCase kParseCases[] = {
    {"", true, {}},
    {"   \t ", true, {}},
    {"rpm -Uvh pkg.rpm", true, {"rpm", "-Uvh", "pkg.rpm"}},
    {"  a \t b  ", true, {"a", "b"}},
    {"tar \"x y\" z", true, {"tar", "x y", "z"}},
    {"a\"b c\"d", true, {"ab cd"}},
    {"\"\" x", true, {"", "x"}},
    {"say \\\"hi\\\"", true, {"say", "\"hi\""}},
    {"dir\\\\ x", true, {"dir\\", "x"}},
    {"c:\\path\\file", true, {"c:\\path\\file"}},
    {"a;b $HOME `x`", true, {"a;b", "$HOME", "`x`"}},
    {"a \"b c", false, {"a"}},
};

TEST(VornParseCommandLineTest, SplitsWordsWithQuotesAndEscapes) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE("line |" + c.sLine + "|");
        std::vector<VornString> oWords;
        EXPECT_EQ(c.bComplete, VornParseCommandLine(c.sLine, oWords));
        EXPECT_EQ(joined(c.oWords), joined(oWords));
    }
}

struct TokenCase {
    VornString sText;
    VornString sDelimiters;
    std::vector<VornString> oTokens;
};

const TokenCase kTokenCases[] = {
    {"x a b", " ", {"x", "a", "b"}},
    {"x a  b", " ", {"x", "a", "", "b"}},
    {"x", " ", {"x"}},
    {"x ", " ", {"x", ""}},
    {" x", " ", {"", "x"}},
    {"", " ", {}},
    {"a,b;c", ",;", {"a", "b", "c"}},
};

TEST(VornTokenizerTest, EachDelimiterEndsAToken) {
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE("text |" + c.sText + "| delimiters |" + c.sDelimiters + "|");
        VornTokenizer oTokenizer(c.sText, c.sDelimiters);
        std::vector<VornString> oTokens;
        while (oTokenizer.hasMoreTokens()) oTokens.push_back(oTokenizer.nextToken());
        EXPECT_EQ(joined(c.oTokens), joined(oTokens));
        EXPECT_EQ("", oTokenizer.nextToken());
    }
}

}  // namespace
