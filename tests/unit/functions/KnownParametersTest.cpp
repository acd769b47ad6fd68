#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vocabulary/ParameterMistakes.h"

namespace {

struct MistakeCase {
    const char* pFunction;
    const char* pName;
    const char* pValue;
    const char* pExpected;  // the one mistake reported, nullptr for none
};

TEST(KnownParametersTest, MistakesNameWhatIsWrongAndTheNearestValidName) {
    const MistakeCase aCases[] = {
        {"update", "bundlpath", "/b",
         "unknown parameter \"bundlpath\" for zetcmd=update, ignored; did you mean \"bundlepath\"?"},
        {"update", "updatid", "x",
         "unknown parameter \"updatid\" for zetcmd=update, ignored; did you mean \"updateid\"?"},
        {"update", "reboot", "yes",
         "reboot=yes is not a boolean value and counts as \"false\"; the values are \"true\" and \"false\"; did you mean "
         "reboot=true?"},
        {"update", "force", "TRUE",
         "force=TRUE is not a boolean value and counts as \"false\"; the values are \"true\" and \"false\"; did you mean "
         "force=true?"},
        {"update", "reboot", "no",
         "reboot=no is not a boolean value and counts as \"false\"; the values are \"true\" and \"false\""},
        {"validate", "requiresigned", "1",
         "requiresigned=1 is not a boolean value and counts as \"false\"; the values are \"true\" and \"false\"; did you "
         "mean requiresigned=true?"},
        {"update", "colour", "blue", "unknown parameter \"colour\" for zetcmd=update, ignored"},
        {"progress", "bundlepath", "/b", "unknown parameter \"bundlepath\" for zetcmd=progress, ignored"},
        {"resume", "reboot", "true", "unknown parameter \"reboot\" for zetcmd=resume, ignored"},
        {"update", "reboot", "true", nullptr},
        {"update", "reboot", "false", nullptr},
        {"update", "restart-params", "kivo zetcmd=resume", nullptr},
        {"validate", "requiresigned", "true", nullptr},
        {"clean", "updateid", "x", nullptr},
        {"capabilities", "anything", "at all", nullptr},
        {"list-da-functions", "bundlpath", "", nullptr},
    };
    for (const MistakeCase& oCase : aCases) {
        SCOPED_TRACE(std::string(oCase.pFunction) + " " + oCase.pName + "=" + oCase.pValue);
        const std::vector<std::string> oMistakes = kivo_parameters::parameterMistakes(
            oCase.pFunction, {{"zetcmd", oCase.pFunction}, {oCase.pName, oCase.pValue}});
        if (oCase.pExpected == nullptr) {
            EXPECT_TRUE(oMistakes.empty()) << oMistakes.front();
        } else {
            EXPECT_EQ(std::vector<std::string>{oCase.pExpected}, oMistakes);
        }
    }
}

TEST(KnownParametersTest, UnknownFunctionNamesTheNearestOrListsThemAll) {
    const std::pair<const char*, const char*> aCases[] = {
        {"updat", "unknown function zetcmd=updat; did you mean zetcmd=update?"},
        {"Resume", "unknown function zetcmd=Resume; did you mean zetcmd=resume?"},
        {"progres", "unknown function zetcmd=progres; did you mean zetcmd=progress?"},
        {"list-functions", "unknown function zetcmd=list-functions; did you mean zetcmd=list-da-functions?"},
        {"reboot",
         "unknown function zetcmd=reboot; the functions are update resume progress validate clean capabilities "
         "list-da-functions"},
        {"update", ""},
        {"list-da-functions", ""},
    };
    for (const auto& [pName, pExpected] : aCases) {
        EXPECT_EQ(pExpected, kivo_parameters::functionMistake(pName)) << pName;
    }
}

}  // namespace
