#include <gtest/gtest.h>

#include <vector>

#include "vornsupt/VornProperties.h"

using namespace VornSupport;

namespace {

struct Case {
    std::vector<VornString> oTexts;
    VornString sName;
    bool bFound;
    VornString sValue;
};

const Case kCases[] = {
    {{"zetcmd=update"}, "zetcmd", true, "update"},
    {{"a=1", "a=2"}, "a", true, "2"},
    {{"flag"}, "flag", true, ""},
    {{"x=y=z"}, "x", true, "y=z"},
    {{"=v"}, "", true, "v"},
    {{"Name=v"}, "name", false, ""},
    {{}, "zetcmd", false, ""},
    {{"a="}, "a", true, ""},
};

TEST(VornPropertiesTest, LookupAfterAddProperty) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("looking up |" + c.sName + "| after " + std::to_string(c.oTexts.size()) +
                     " texts, first |" + (c.oTexts.empty() ? VornString() : c.oTexts[0]) + "|");
        VornProperties<VornString> oProperties;
        for (const VornString& sText : c.oTexts) oProperties.addProperty(sText, '=');
        VornString sValue = "untouched";
        EXPECT_EQ(c.bFound, oProperties.getPropertyValue(c.sName, sValue));
        EXPECT_EQ(c.bFound ? c.sValue : VornString("untouched"), sValue);
        EXPECT_EQ(c.bFound ? c.sValue : VornString("default"), oProperties.getProperty(c.sName, "default"));
        if (c.bFound) {
            EXPECT_EQ(c.sValue, oProperties.getProperty(c.sName));
        } else {
            EXPECT_THROW(oProperties.getProperty(c.sName), VornPropertyNotFound);
        }
    }
}

TEST(VornPropertiesTest, MissingPropertyExceptionCarriesTheNameAndIsAVornException) {
    VornProperties<VornString> oProperties;
    try {
        oProperties.getProperty("zetcmd");
        FAIL() << "no exception";
    } catch (const VornException& e) {
        EXPECT_EQ("zetcmd", e.message());
        EXPECT_EQ(0, e.getCode());
        EXPECT_NE(nullptr, dynamic_cast<const VornPropertyNotFound*>(&e));
    }
}

TEST(VornPropertiesTest, NamesKeepTheOrderOfFirstAddition) {
    VornProperties<VornString> oProperties;
    for (const char* pszText : {"b=1", "a=2", "b=3", "c"}) oProperties.addProperty(pszText, '=');
    EXPECT_EQ((std::vector<VornString>{"b", "a", "c"}), oProperties.names());
    EXPECT_EQ("3", oProperties.getProperty("b"));
}

}  // namespace
