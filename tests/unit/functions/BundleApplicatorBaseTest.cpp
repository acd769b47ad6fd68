#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "functions/BundleApplicatorBase.h"
#include "functions/UpdateLogLocation.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "unit/functions/SandboxGuard.h"
#include "unit/functions/TestFiles.h"
#include "unit/functions/TestProperties.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using VornSupport::VornException;
using VornSupport::VornLogging;
using Properties = VornSupport::VornProperties<std::string>;

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* pszName, const char* pszValue) : m_sName(pszName) {
        const char* pszOld = std::getenv(pszName);
        m_bHad = pszOld != nullptr;
        if (m_bHad) m_sOld = pszOld;
        if (pszValue != nullptr) {
            ::setenv(pszName, pszValue, 1);
        } else {
            ::unsetenv(pszName);
        }
    }
    ~ScopedEnv() {
        if (m_bHad) {
            ::setenv(m_sName.c_str(), m_sOld.c_str(), 1);
        } else {
            ::unsetenv(m_sName.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_sName;
    std::string m_sOld;
    bool m_bHad = false;
};

TEST(BundleApplicatorBaseTest, ServiceSettingsAtConstruction) {
    BundleApplicatorBase oApplicator;
    EXPECT_EQ("kivo", oApplicator.getServiceName());
    EXPECT_EQ("kivo", oApplicator.getServiceSecondName());
    EXPECT_EQ("Bundle Applicator", oApplicator.getDisplayName());
    EXPECT_EQ("kivo zetcmd=resume", oApplicator.getCommandLine());
    EXPECT_FALSE(oApplicator.removeServiceFlag());
    EXPECT_FALSE(oApplicator.holdsExclusiveUpdate());
    oApplicator.setServiceParameters("kivo zetcmd=resume updateid=7");
    EXPECT_EQ("kivo zetcmd=resume updateid=7", oApplicator.getCommandLine());
    EXPECT_EQ("/var/log/BAUpdate.xml", BundleApplicatorBase::defaultUpdateLogFileName());
    EXPECT_EQ("/var/lock/kivo.tmp", BundleApplicatorBase::exclusiveUpdateFileName());
}

TEST(BundleApplicatorBaseTest, LoggingSetUpFromParametersAndEnvironment) {
    struct Case {
        std::vector<std::string> oParams;
        const char* pszEnvLevel;
        const char* pszEnvTarget;
        bool bLogger;
        int nLevel;
        int nTarget;
    };
    const Case aCases[] = {
        {{"dbglevel=9"}, nullptr, nullptr, true, 9, 1},
        {{"dbglevel=4", "dbgtarget=8"}, nullptr, nullptr, true, 4, 8},
        {{}, "5", nullptr, false, 0, 0},
        {{}, "5", "8", true, 5, 8},
        {{"dbgtarget=8"}, nullptr, nullptr, true, 0, 8},
        {{"dbglevel=3", "dbgtarget=16"}, nullptr, nullptr, false, 0, 0},
        {{"dbglevel=3"}, "7", "8", true, 3, 8},
        {{"dbglevel=x"}, nullptr, "10", true, 0, 10},
        {{"dbglevel=2", "dbgtarget=0"}, nullptr, "8", false, 0, 0},
    };
    kivo_test::TempDir oDir("logging");
    char szCwd[4096];
    ASSERT_NE(nullptr, ::getcwd(szCwd, sizeof szCwd));
    // The file target writes ./kivo.log; keep it out of the build tree.
    ASSERT_EQ(0, ::chdir(oDir.path().c_str()));
    for (const Case& oCase : aCases) {
        std::string sTrace;
        for (const std::string& s : oCase.oParams) sTrace += s + " ";
        SCOPED_TRACE(sTrace + "env " + (oCase.pszEnvLevel ? oCase.pszEnvLevel : "-") + "/" +
                     (oCase.pszEnvTarget ? oCase.pszEnvTarget : "-"));
        ScopedEnv oLevel("KIVO_LOGLEVEL", oCase.pszEnvLevel);
        ScopedEnv oTarget("KIVO_LOGTARGET", oCase.pszEnvTarget);
        VornLogging* pBefore = VornLogging::getInstance();
        {
            BundleApplicatorBase oApplicator;
            BAXMLDoc oDoc;
            oApplicator.processBaseParameters(props(oCase.oParams), oDoc);
            VornLogging* pNow = VornLogging::getInstance();
            EXPECT_EQ(oCase.bLogger, pNow != pBefore);
            if (oCase.bLogger) {
                EXPECT_EQ(oCase.nLevel, pNow->getLogLevel());
                EXPECT_EQ(oCase.nTarget, pNow->getTarget());
            }
        }
        EXPECT_EQ(pBefore, VornLogging::getInstance()) << "the logger was not put back";
    }
    EXPECT_TRUE(pathExists(oDir.path() + "/kivo.log"));
    ASSERT_EQ(0, ::chdir(szCwd));
}

TEST(BundleApplicatorBaseTest, OverlappingApplicatorsPutTheRightLoggerBack) {
    kivo_test::LogCapture oHost;
    VornLogging* pHost = VornLogging::getInstance();
    auto pFirst = std::make_unique<BundleApplicatorBase>();
    auto pSecond = std::make_unique<BundleApplicatorBase>();
    BAXMLDoc oDoc;
    pFirst->processBaseParameters(props({"dbglevel=3", "dbgtarget=8"}), oDoc);
    VornLogging* pFirstLogger = VornLogging::getInstance();
    pSecond->processBaseParameters(props({"dbglevel=4", "dbgtarget=8"}), oDoc);
    VornLogging* pSecondLogger = VornLogging::getInstance();
    EXPECT_NE(pFirstLogger, pSecondLogger);
    // The first goes while the second is still current: the second stays.
    pFirst.reset();
    EXPECT_EQ(pSecondLogger, VornLogging::getInstance());
    pSecond.reset();
    EXPECT_EQ(pHost, VornLogging::getInstance());
}

TEST(BundleApplicatorBaseTest, UpdateIdMustBeAPlainFileName) {
    struct Case {
        std::string sId;
        bool bValid;
    };
    const Case aCases[] = {
        {"42", true},
        {"job-2024.03_a b", true},
        {"..x", true},
        {"x..", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../etc/passwd", false},
        {"a/b", false},
        {"/abs", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"line\nbreak", false},
        {"tab\there", false},
        {"del\x7f", false},
        {"BAUpdate", false},
        {std::string(251, 'x'), true},
        {std::string(252, 'x'), false},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE("updateid |" + oCase.sId + "|");
        EXPECT_EQ(oCase.bValid, UpdateLogLocation::isValidUpdateId(oCase.sId));
        BundleApplicatorBase oApplicator;
        BAXMLDoc oDoc;
        Properties oProps;
        oProps.setProperty("updateid", oCase.sId);
        kivo_test::LogCapture oLog;
        EXPECT_EQ(oCase.bValid, oApplicator.checkUpdateIdParameter(oProps));
        if (oCase.bValid) {
            EXPECT_TRUE(oApplicator.getUpdateId(oProps, oDoc));
            EXPECT_EQ(oCase.sId, oDoc.updateId());
        } else {
            EXPECT_TRUE(oLog.contains({"refusing updateid"}));
            try {
                oApplicator.getUpdateId(oProps, oDoc);
                ADD_FAILURE() << "no exception";
            } catch (const VornException& oError) {
                EXPECT_EQ(3079, oError.getCode());
            }
            EXPECT_EQ("", oDoc.updateId());
            std::string sFile;
            EXPECT_FALSE(oApplicator.updateLogExists(oCase.sId, sFile));
        }
    }
    BundleApplicatorBase oApplicator;
    EXPECT_TRUE(oApplicator.checkUpdateIdParameter(Properties()));
    BAXMLDoc oDoc;
    EXPECT_FALSE(oApplicator.getUpdateId(Properties(), oDoc));
}

TEST(BundleApplicatorBaseTest, LogTargetIsMadeAbsolute) {
    kivo_test::TempDir oDir("target");
    BundleApplicatorBase oApplicator;
    BAXMLDoc oDoc;
    ASSERT_EQ(0, runShell("mkdir " + shellQuote(oDir.path() + "/sub")));
    std::string sTarget;
    ASSERT_TRUE(oApplicator.getLogTarget(props({"logtarget=" + oDir.path() + "/sub/../out.xml"}), sTarget));
    EXPECT_EQ(oDir.path() + "/out.xml", sTarget);
    ASSERT_TRUE(oApplicator.getLogTarget(props({"logtarget=" + oDir.path() + "/sub/u.xml"}), oDoc));
    EXPECT_EQ(oDir.path() + "/sub/u.xml", oDoc.logTarget());
    EXPECT_FALSE(oApplicator.getLogTarget(Properties(), sTarget));
    EXPECT_EQ("", sTarget);
    try {
        oApplicator.getLogTarget(props({"logtarget=" + oDir.path() + "/missing/out.xml"}), sTarget);
        ADD_FAILURE() << "no exception";
    } catch (const VornException& oError) {
        EXPECT_STREQ("getAbsolutePath: Invalid path", oError.what());
        EXPECT_EQ(0, oError.getCode());
    }
}

}  // namespace
