#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unit/platform/PlatformTestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kivo_test::TempDir;

struct Outcome {
    int nExit = -1;
    std::string sOut;
    std::string sErr;
};

std::string readAll(const fs::path& oPath) {
    std::ifstream oIn(oPath);
    std::stringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

Outcome run(const std::string& sProgram, std::vector<std::string> oArguments) {
    const TempDir oTemp;
    const std::string sOut = oTemp / "out";
    const std::string sErr = oTemp / "err";
    posix_spawn_file_actions_t oActions;
    posix_spawn_file_actions_init(&oActions);
    posix_spawn_file_actions_addopen(&oActions, 1, sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&oActions, 2, sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string sArgv0 = sProgram;
    std::vector<char*> oArgv{&sArgv0[0]};
    for (std::string& sArgument : oArguments) oArgv.push_back(&sArgument[0]);
    oArgv.push_back(nullptr);
    Outcome oOutcome;
    pid_t nPid = 0;
    if (posix_spawn(&nPid, sProgram.c_str(), &oActions, nullptr, oArgv.data(), environ) == 0) {
        int nStatus = 0;
        waitpid(nPid, &nStatus, 0);
        oOutcome.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }
    posix_spawn_file_actions_destroy(&oActions);
    oOutcome.sOut = readAll(sOut);
    oOutcome.sErr = readAll(sErr);
    return oOutcome;
}

const char kCapabilities[] =
    "<Capabilities>\n\t<force/>\n\t<ignore/>\n\t<reboot/>\n\t<resume/>\n\t<installparams/>\n"
    "\t<continueonfailure/>\n</Capabilities>\n";

struct Case {
    std::vector<std::string> oArguments;
    int nExit;
    const char* pszOut;  // exact standard output, or null to check only that it is empty
};

const Case kCases[] = {
    {{"kivo", "zetcmd=capabilities"}, 0, kCapabilities},
    {{"kivo", "updateid=3", "zetcmd=capabilities"}, 0, kCapabilities},
    {{"kivo"}, 1, nullptr},
    {{"kivo", "zetcmd=no-such-function"}, 1, nullptr},
    {{"kivo", "noequals"}, 1, nullptr},
    {{}, 2, nullptr},
    {{"other", "zetcmd=capabilities"}, 2, nullptr},
    {{"--no-such-option", "kivo", "zetcmd=capabilities"}, 2, nullptr},
    {{"--version"}, 0, "runkivo " KIVO_VERSION "\n"},
    {{"--version", "kivo", "zetcmd=capabilities"}, 0, "runkivo " KIVO_VERSION "\n"},
};

TEST(RunkivoTest, PrintsTheAnswerOrSaysWhyThereIsNone) {
    for (const Case& c : kCases) {
        std::string sLine;
        for (const std::string& s : c.oArguments) sLine += " " + s;
        SCOPED_TRACE("runkivo" + sLine);
        const Outcome oOutcome = run(KIVO_RUNKIVO_PATH, c.oArguments);
        EXPECT_EQ(c.nExit, oOutcome.nExit) << oOutcome.sErr;
        if (c.pszOut != nullptr) {
            EXPECT_EQ(c.pszOut, oOutcome.sOut);
            EXPECT_EQ("", oOutcome.sErr);
        } else {
            EXPECT_EQ("", oOutcome.sOut);
            EXPECT_NE("", oOutcome.sErr);
        }
    }
}

TEST(RunkivoTest, HelpExplainsUsageAndListsTheFunctions) {
    const Outcome oOutcome = run(KIVO_RUNKIVO_PATH, {"--help"});
    EXPECT_EQ(0, oOutcome.nExit) << oOutcome.sErr;
    EXPECT_NE(std::string::npos, oOutcome.sOut.find("Usage: runkivo")) << oOutcome.sOut;
    EXPECT_NE(std::string::npos, oOutcome.sOut.find("  capabilities\n")) << oOutcome.sOut;
    EXPECT_NE(std::string::npos, oOutcome.sOut.find("  list-da-functions\n")) << oOutcome.sOut;
}

TEST(RunkivoTest, FindsTheLibraryInTheLibDirectoryBesideItsOwnDirectory) {
    const TempDir oPrefix;
    fs::create_directories(oPrefix / "bin");
    fs::create_directory_symlink(fs::path(KIVO_LIBRARY_PATH).parent_path(), oPrefix / "lib");
    const fs::path oCopy = oPrefix / "bin/runkivo";
    fs::copy_file(KIVO_RUNKIVO_PATH, oCopy);
    const Outcome oFound = run(oCopy.string(), {"kivo", "zetcmd=capabilities"});
    EXPECT_EQ(0, oFound.nExit) << oFound.sErr;
    EXPECT_EQ(kCapabilities, oFound.sOut);

    fs::remove(oPrefix / "lib");
    const Outcome oMissing = run(oCopy.string(), {"kivo", "zetcmd=capabilities"});
    EXPECT_EQ(3, oMissing.nExit);
    EXPECT_NE(std::string::npos, oMissing.sErr.find("libkivo.so")) << oMissing.sErr;
}

}  // namespace
