#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BootStart.h"
#include "LauncherOptions.h"
#include "Parameters.h"
#include "unit/platform/PlatformTestSupport.h"

namespace {

namespace fs = std::filesystem;

LauncherOptions parse(std::vector<std::string> oArguments) {
    oArguments.insert(oArguments.begin(), "runkivo");
    std::vector<char*> oArgv;
    for (std::string& s : oArguments) oArgv.push_back(&s[0]);
    return LauncherOptions::parse(static_cast<int>(oArgv.size()), oArgv.data());
}

// The boot-time script exports PROGRAM_PATH and PROGRAM_BIN and passes "kivo zetcmd=resume".
TEST(BootStartTest, RecognisesOnlyTheStartByTheBootTimeScript) {
    const kivo_test::TempDir oPrefix;
    const fs::path oBin = oPrefix / "bin";
    fs::create_directories(oBin);
    std::ofstream(oBin / "runkivo") << "program";
    std::ofstream(oBin / "other") << "another program";
    fs::create_directory_symlink(oBin, oPrefix / "linked");
    const std::string sOwn = (oBin / "runkivo").string();
    const std::string sBin = oBin.string();
    const std::string sLinked = oPrefix / "linked";
    const std::string sBinSlash = sBin + "/";

    struct Case {
        std::vector<std::string> oArguments;
        const char* pszPath;
        const char* pszBin;
        bool bRecognised;
    };
    const Case kCases[] = {
        {{"kivo", "zetcmd=resume"}, sBin.c_str(), "runkivo", true},
        {{"kivo", "zetcmd=resume"}, sLinked.c_str(), "runkivo", true},
        {{"kivo", "zetcmd=resume"}, sBinSlash.c_str(), "runkivo", true},
        {{"kivo", "zetcmd=resume"}, nullptr, "runkivo", false},
        {{"kivo", "zetcmd=resume"}, sBin.c_str(), nullptr, false},
        {{"kivo", "zetcmd=resume"}, sBin.c_str(), "", false},
        {{"kivo", "zetcmd=resume"}, sBin.c_str(), "other", false},
        {{"kivo", "zetcmd=resume"}, "/nonexistent", "runkivo", false},
        {{"kivo", "zetcmd=resume", "updateid=x"}, sBin.c_str(), "runkivo", false},
        {{"kivo", "zetcmd=update"}, sBin.c_str(), "runkivo", false},
        {{"--summary", "kivo", "zetcmd=resume"}, sBin.c_str(), "runkivo", false},
        {{"--watch", "kivo", "zetcmd=resume"}, sBin.c_str(), "runkivo", false},
    };
    for (const Case& c : kCases) {
        std::string sLine;
        for (const std::string& s : c.oArguments) sLine += " " + s;
        SCOPED_TRACE("PROGRAM_PATH=" + std::string(c.pszPath ? c.pszPath : "(unset)") +
                     " PROGRAM_BIN=" + std::string(c.pszBin ? c.pszBin : "(unset)") + " runkivo" + sLine);
        EXPECT_EQ(c.bRecognised, BootStart::recognise(parse(c.oArguments), c.pszPath, c.pszBin, sOwn));
    }
}

// Restores one environment variable at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* pszName, const char* pszValue) : m_sName(pszName) {
        if (const char* pszOld = getenv(pszName)) m_sOld = pszOld, m_bHad = true;
        if (pszValue != nullptr) {
            setenv(pszName, pszValue, 1);
        } else {
            unsetenv(pszName);
        }
    }
    ~ScopedEnv() {
        if (m_bHad) {
            setenv(m_sName.c_str(), m_sOld.c_str(), 1);
        } else {
            unsetenv(m_sName.c_str());
        }
    }

private:
    std::string m_sName;
    std::string m_sOld;
    bool m_bHad = false;
};

TEST(BootStartTest, BackgroundDiagnosticsGoToTheOSLogUnlessChosenOtherwise) {
    struct Case {
        const char* pszLogTarget;
        const char* pszLogLevel;
        std::vector<std::string> oExpected;
    };
    const Case kCases[] = {
        {nullptr, nullptr, {"zetcmd=resume", "dbgtarget=4", "dbglevel=3"}},
        {"2", nullptr, {"zetcmd=resume", "dbglevel=3"}},
        {nullptr, "9", {"zetcmd=resume", "dbgtarget=4"}},
        {"1", "5", {"zetcmd=resume"}},
    };
    for (const Case& c : kCases) {
        const ScopedEnv oTarget("KIVO_LOGTARGET", c.pszLogTarget);
        const ScopedEnv oLevel("KIVO_LOGLEVEL", c.pszLogLevel);
        Parameters oParameters({"zetcmd=resume"});
        BootStart::addDiagnostics(oParameters);
        EXPECT_EQ(c.oExpected, oParameters.texts())
            << (c.pszLogTarget ? c.pszLogTarget : "-") << " " << (c.pszLogLevel ? c.pszLogLevel : "-");
    }
}

}  // namespace
