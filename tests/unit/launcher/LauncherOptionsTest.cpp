#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LauncherOptions.h"
#include "Parameters.h"

namespace {

LauncherOptions parse(std::vector<std::string> oArguments) {
    oArguments.insert(oArguments.begin(), "runkivo");
    std::vector<char*> oArgv;
    for (std::string& s : oArguments) oArgv.push_back(&s[0]);
    return LauncherOptions::parse(static_cast<int>(oArgv.size()), oArgv.data());
}

std::string joined(const std::vector<std::string>& oWords) {
    std::string sLine;
    for (const std::string& s : oWords) sLine += " " + s;
    return sLine;
}

TEST(LauncherOptionsTest, OptionsComeBeforeTheModuleWordAndParametersPassUnchanged) {
    const LauncherOptions oOptions =
        parse({"--watch", "--summary", "kivo", "zetcmd=update", "--pretty", "bundle=a b", "noequals"});
    EXPECT_TRUE(oOptions.watch());
    EXPECT_TRUE(oOptions.summary());
    EXPECT_FALSE(oOptions.pretty());
    EXPECT_FALSE(oOptions.plain());
    EXPECT_EQ((std::vector<std::string>{"zetcmd=update", "--pretty", "bundle=a b", "noequals"}),
              oOptions.parameters().texts());
    EXPECT_EQ("update", oOptions.function());

    const LauncherOptions oPlain = parse({"kivo", "zetcmd=resume"});
    EXPECT_TRUE(oPlain.plain());
    EXPECT_TRUE(parse({"--json", "--watch", "kivo", "zetcmd=update"}).json());
    EXPECT_TRUE(parse({"--help"}).help());
    EXPECT_TRUE(parse({"--version"}).version());
    EXPECT_FALSE(parse({"--version"}).plain());
}

TEST(LauncherOptionsTest, RefusesCommandLinesItCannotRun) {
    const std::vector<std::vector<std::string>> kCases = {
        {},
        {"--pretty"},
        {"--verbose", "kivo", "zetcmd=progress"},
        {"other", "zetcmd=progress"},
        {"--pretty", "--summary", "kivo", "zetcmd=progress"},
        {"--json", "--summary", "kivo", "zetcmd=progress"},
        {"--pretty", "--json", "kivo", "zetcmd=progress"},
        {"--watch", "kivo", "zetcmd=progress"},
        {"--watch", "kivo", "zetcmd=update", "zetcmd=validate"},
        {"--watch", "kivo"},
    };
    for (const std::vector<std::string>& oCase : kCases) {
        SCOPED_TRACE("runkivo" + joined(oCase));
        EXPECT_THROW(parse(oCase), UsageError);
    }
    EXPECT_NO_THROW(parse({"--watch", "kivo", "zetcmd=validate", "zetcmd=resume"}));
}

TEST(ParametersTest, LookupsFollowTheLibrarysRules) {
    Parameters oParameters({"zetcmd=update", "flag", "reboot=false", "path=a=b", "reboot=true"});
    EXPECT_EQ("true", oParameters.value("reboot")) << "the last value of a name counts";
    EXPECT_EQ("a=b", oParameters.value("path")) << "split at the first =";
    EXPECT_TRUE(oParameters.has("flag"));
    EXPECT_EQ("", oParameters.value("flag"));
    EXPECT_FALSE(oParameters.has("zetcmd=update"));
    EXPECT_FALSE(oParameters.has("missing"));

    oParameters.set("reboot", "no");
    oParameters.remove("flag");
    EXPECT_EQ((std::vector<std::string>{"zetcmd=update", "path=a=b", "reboot=no"}), oParameters.texts());
}

}  // namespace
