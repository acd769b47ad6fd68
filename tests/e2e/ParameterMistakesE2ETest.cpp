// Mistyped names and values: the library answers as it always did and its log says what was meant.
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/LogCapture.h"

namespace e2e {
namespace {

class ParameterMistakesE2ETest : public E2ETest {};

TEST_F(ParameterMistakesE2ETest, AnswersStayAsTheyWereAndTheLogNamesTheMistake) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).write();
    const std::vector<std::string> oBase = {"zetcmd=update", "bundle=bundle.xml", "zetusrinfo=admin"};
    const std::string sPath = "bundlepath=" + oBundle.directory();

    struct Case {
        std::vector<std::string> oArgs;
        int nStatus;  // of the answer
        const char* pRecord;
    };
    const Case aCases[] = {
        {{"bundlpath=" + oBundle.directory()},
         3079,
         "unknown parameter \"bundlpath\" for zetcmd=update, ignored; did you mean \"bundlepath\"?"},
        {{sPath, "reboot=yes"}, 3073, "reboot=yes is not a boolean value and counts as \"false\""},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pRecord);
        SetUp();
        std::vector<std::string> oArgs = oBase;
        oArgs.insert(oArgs.end(), oCase.oArgs.begin(), oCase.oArgs.end());
        const kivo_test::LogCapture oLog;
        const LogView oAnswer = call(oArgs);
        EXPECT_EQ(oCase.nStatus, oAnswer.status());
        EXPECT_TRUE(oLog.contains(2, oCase.pRecord));
        EXPECT_TRUE(SandboxRecords::lines("reboot").empty());
    }

    const kivo_test::LogCapture oLog;
    EXPECT_FALSE(sendCmd({"zetcmd=updat", sPath}).has_value());
    EXPECT_TRUE(oLog.contains(1, "kivo_sendCmd: unknown function zetcmd=updat; did you mean zetcmd=update?"));
    EXPECT_FALSE(pathExists(kRunningLog));
}

}  // namespace
}  // namespace e2e
