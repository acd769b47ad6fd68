#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "functions/MetricsTextFile.h"
#include "support/TempDir.h"
#include "unit/functions/TestFiles.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::string& sDirectory) {
    std::vector<std::string> oNames;
    for (const auto& oEntry : fs::directory_iterator(sDirectory)) oNames.push_back(oEntry.path().filename());
    std::sort(oNames.begin(), oNames.end());
    return oNames;
}

TEST(MetricsTextFileTest, ReplacesTheFileReadableByTheCollectorAndLeavesNoTemporary) {
    kivo_test::TempDir oDir("metricsdir");
    const std::string sTarget = oDir / MetricsTextFile::kFileName;
    // A link at the file's name is replaced, never followed.
    writeFile(oDir / "precious", "keep", 0600);
    ASSERT_EQ(0, ::symlink((oDir / "precious").c_str(), sTarget.c_str()));
    writeFile(oDir / MetricsTextFile::kTemporaryName, "left over by a crash", 0600);

    for (const char* pszText : {"first 1\n", "second 2\n"}) {
        ASSERT_TRUE(MetricsTextFile::replace(oDir.path(), pszText));
        EXPECT_EQ(pszText, readFile(sTarget));
    }
    struct stat oStat {};
    ASSERT_EQ(0, ::lstat(sTarget.c_str(), &oStat));
    EXPECT_TRUE(S_ISREG(oStat.st_mode));
    EXPECT_EQ(0644u, oStat.st_mode & 07777);
    EXPECT_EQ("keep", readFile(oDir / "precious"));
    EXPECT_EQ((std::vector<std::string>{"kivo.prom", "precious"}), names(oDir.path()));
}

TEST(MetricsTextFileTest, DirectoryThatIsNotAPlainAbsolutePathIsRefused) {
    kivo_test::TempDir oDir("metricsdir");
    fs::create_directory(oDir / "real");
    fs::create_directory_symlink(oDir / "real", oDir / "link");
    writeFile(oDir / "file", "");
    for (const std::string& sDirectory :
         {oDir / "link", oDir / "link/", oDir / "missing", oDir / "file", std::string("relative/dir")}) {
        SCOPED_TRACE(sDirectory);
        EXPECT_FALSE(MetricsTextFile::replace(sDirectory, "m 1\n"));
    }
    EXPECT_TRUE(names(oDir / "real").empty());
}

}  // namespace
