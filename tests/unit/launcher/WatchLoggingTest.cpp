#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Parameters.h"
#include "WatchLogging.h"
#include "unit/platform/PlatformTestSupport.h"
#include "vornsupt/VornLogging.h"

namespace {

using VornSupport::VornLogging;

// The environment variables the library reads, unset for the test and restored after it; the
// working directory, where a file target writes ./kivo.log, is a temporary one meanwhile.
class WatchLoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oOldDirectory = std::filesystem::current_path();
        std::filesystem::current_path(m_oDirectory.path());
        for (const char* pszName : {"KIVO_LOGLEVEL", "KIVO_LOGTARGET"}) {
            const char* pszValue = getenv(pszName);
            m_oSaved.push_back({pszName, pszValue ? pszValue : "", pszValue != nullptr});
            unsetenv(pszName);
        }
    }
    void TearDown() override {
        std::filesystem::current_path(m_oOldDirectory);
        for (const Saved& oSaved : m_oSaved) {
            if (oSaved.bSet) {
                setenv(oSaved.sName.c_str(), oSaved.sValue.c_str(), 1);
            } else {
                unsetenv(oSaved.sName.c_str());
            }
        }
    }

private:
    struct Saved {
        std::string sName;
        std::string sValue;
        bool bSet;
    };
    std::vector<Saved> m_oSaved;
    kivo_test::TempDir m_oDirectory;
    std::filesystem::path m_oOldDirectory;
};

TEST_F(WatchLoggingTest, TheLauncherOwnsTheLoggerAndTheCallsMakeNone) {
    struct Case {
        std::vector<std::string> oParameters;
        const char* pszLevel;   // KIVO_LOGLEVEL, or null
        const char* pszTarget;  // KIVO_LOGTARGET, or null
        int nLevel;             // of the installed logger; -2 for none
        int nTarget;
    };
    const Case kCases[] = {
        {{"zetcmd=update"}, nullptr, nullptr, -2, 0},
        {{"zetcmd=update", "dbglevel=4"}, nullptr, nullptr, 4, VornLogging::cFile},
        {{"zetcmd=update", "dbglevel=4", "dbgtarget=2"}, nullptr, nullptr, 4, VornLogging::cConsole},
        {{"zetcmd=update", "dbgtarget=0", "dbglevel=4"}, nullptr, "2", -2, 0},
        {{"zetcmd=update"}, "3", "2", 3, VornLogging::cConsole},
        {{"zetcmd=update"}, "3", nullptr, -2, 0},
        {{"zetcmd=update", "dbgtarget=16"}, "3", nullptr, -2, 0},
    };
    VornLogging* pBefore = VornLogging::getInstance();
    for (const Case& c : kCases) {
        std::string sLine;
        for (const std::string& s : c.oParameters) sLine += " " + s;
        SCOPED_TRACE(sLine + " KIVO_LOGLEVEL=" + (c.pszLevel ? c.pszLevel : "-") +
                     " KIVO_LOGTARGET=" + (c.pszTarget ? c.pszTarget : "-"));
        c.pszLevel ? setenv("KIVO_LOGLEVEL", c.pszLevel, 1) : unsetenv("KIVO_LOGLEVEL");
        c.pszTarget ? setenv("KIVO_LOGTARGET", c.pszTarget, 1) : unsetenv("KIVO_LOGTARGET");
        Parameters oParameters(c.oParameters);
        {
            const WatchLogging oLogging(oParameters);
            EXPECT_FALSE(oParameters.has("dbglevel"));
            EXPECT_EQ("0", oParameters.value("dbgtarget"));
            EXPECT_EQ("update", oParameters.value("zetcmd"));
            EXPECT_EQ(c.nLevel != -2, oLogging.active());
            if (c.nLevel != -2) {
                ASSERT_NE(pBefore, VornLogging::getInstance());
                EXPECT_EQ(c.nLevel, VornLogging::getInstance()->getLogLevel());
                EXPECT_EQ(c.nTarget, VornLogging::getInstance()->getTarget());
            } else {
                EXPECT_EQ(pBefore, VornLogging::getInstance());
            }
        }
        EXPECT_EQ(pBefore, VornLogging::getInstance()) << "the previous logger is back";
    }
}

}  // namespace
