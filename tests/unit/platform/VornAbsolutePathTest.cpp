#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/TempDir.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"

using kivo_test::TempDir;
using VornSupport::VornException;
using VornSupport::VornString;

namespace {

std::string currentDirectory() {
    char szBuffer[PATH_MAX] = {0};
    if (::getcwd(szBuffer, sizeof szBuffer) == nullptr) throw std::runtime_error("getcwd failed");
    return szBuffer;
}

std::string absolute(const std::string& sPath, bool bDirectory) {
    VornString sResult;
    getAbsolutePath(sPath, sResult, bDirectory);
    return sResult;
}

class AbsolutePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_oDir.file("real/sub"));
        std::filesystem::create_directory_symlink(m_oDir.file("real"), m_oDir.file("link"));
        m_sCwd = currentDirectory();
    }
    void TearDown() override { EXPECT_EQ(m_sCwd, currentDirectory()) << "working directory changed"; }

    TempDir m_oDir;
    std::string m_sCwd;
};

TEST_F(AbsolutePathTest, ResolvesDirectoryPartAndKeepsFilePart) {
    const std::string sCwdSlash = m_sCwd == "/" ? "/" : m_sCwd + "/";
    struct Case {
        std::string sInput;
        bool bDirectory;
        std::string sExpected;
    } const aCases[] = {
        {"bundle.xml", false, sCwdSlash + "bundle.xml"},
        {"/BAUpdate.xml", false, "/BAUpdate.xml"},
        {"/", true, "/"},
        {m_oDir.file("link/missing.xml"), false, m_oDir.file("real/missing.xml")},
        {m_oDir.file("link/sub/../sub/x"), false, m_oDir.file("real/sub/x")},
        {m_oDir.file("link/sub"), true, m_oDir.file("real/sub/")},
        {m_oDir.file("real/"), true, m_oDir.file("real/")},
        {m_oDir.file("real/"), false, m_oDir.file("real/")},
        {"", false, sCwdSlash},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(oCase.sExpected, absolute(oCase.sInput, oCase.bDirectory))
            << "input |" << oCase.sInput << "| directory flag " << oCase.bDirectory;
    }
}

TEST_F(AbsolutePathTest, ResultMayBeTheInputObject) {
    VornString sPath = m_oDir.file("link/file.txt");
    getAbsolutePath(sPath, sPath, false);
    EXPECT_EQ(m_oDir.file("real/file.txt"), sPath);
}

TEST_F(AbsolutePathTest, UnresolvableDirectoryThrowsAndLeavesOutputAlone) {
    std::ofstream(m_oDir.file("plain")) << "x";
    const std::pair<std::string, bool> aCases[] = {
        {m_oDir.file("missing/file.xml"), false},
        {m_oDir.file("missing"), true},
        {m_oDir.file("plain"), true},
        {m_oDir.file("plain/file.xml"), false},
    };
    for (const auto& oCase : aCases) {
        VornString sResult = "unchanged";
        try {
            getAbsolutePath(oCase.first, sResult, oCase.second);
            ADD_FAILURE() << "no exception for |" << oCase.first << "|";
        } catch (const VornException& oError) {
            EXPECT_EQ("getAbsolutePath: Invalid path", oError.message()) << oCase.first;
            EXPECT_EQ(0, oError.getCode()) << oCase.first;
        }
        EXPECT_EQ("unchanged", sResult) << oCase.first;
    }
}

TEST_F(AbsolutePathTest, RelativePathsResolveAgainstTheWorkingDirectoryOnAnyThread) {
    // A form that entered directories would make the other thread resolve against the wrong one.
    std::atomic<bool> bStop{false};
    std::atomic<int> nWrong{0};
    std::thread oResolver([&] {
        while (!bStop) {
            absolute(m_oDir.file("link/sub"), true);
        }
    });
    const std::string sExpected = (m_sCwd == "/" ? "" : m_sCwd) + "/relative.xml";
    for (int i = 0; i < 2000; ++i) {
        if (absolute("relative.xml", false) != sExpected) ++nWrong;
    }
    bStop = true;
    oResolver.join();
    EXPECT_EQ(0, nWrong.load());
}

}  // namespace
