#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bundle/SigningPolicy.h"
#include "support/TempDir.h"
#include "unit/functions/TestFiles.h"

namespace {

// Runs in the sandbox, where the test is root and its files are root's. Anything but a missing
// file or a trusted file with true or false fails closed.
TEST(SigningPolicyTest, OnlyAMissingOrTrustedFileAllowsCalls) {
    kivo_test::TempDir oDir("policy");
    struct Case {
        const char* pszName;
        const char* pszText;  // null: no file at all
        mode_t nMode;
        bool bTrusted;
        bool bRequired;
        const char* pszProblem;  // part of the reason when not trusted
    };
    const Case aCases[] = {
        {"no file", nullptr, 0644, true, false, ""},
        {"true", "require-signed-bundles=true\n", 0644, true, true, ""},
        {"blanks and comments", "# signed bundles only\n  require-signed-bundles = true  \r\n", 0600, true,
         true, ""},
        {"false", "require-signed-bundles=false\n", 0644, true, false, ""},
        {"commented out", "#require-signed-bundles=true\n", 0644, true, false, ""},
        {"other key", "metrics-dir=/var/lib/kivo/metrics\n", 0644, true, false, ""},
        {"last one counts", "require-signed-bundles=true\nrequire-signed-bundles=false\n", 0644, true, false,
         ""},
        {"other spelling", "require-signed-bundles=yes\n", 0644, false, false,
         "require-signed-bundles=|yes| is neither true nor false"},
        {"empty value", "require-signed-bundles=\n", 0644, false, false, "is neither true nor false"},
        {"writable by others", "require-signed-bundles=true\n", 0666, false, false,
         "cannot be trusted: writable by group or others"},
        {"writable by group", "require-signed-bundles=false\n", 0664, false, false,
         "cannot be trusted: writable by group or others"},
        {"too large", nullptr, 0644, false, false, "cannot be trusted: larger than 65536 bytes"},
    };
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        const std::string sFile = oDir.file("kivo" + std::to_string(++nCase) + ".conf");
        if (oCase.pszText != nullptr) writeFile(sFile, oCase.pszText, oCase.nMode);
        if (std::string(oCase.pszName) == "too large") writeFile(sFile, std::string(70000, '#'));
        const SigningPolicy::Decision oDecision = SigningPolicy::read(sFile);
        EXPECT_EQ(oCase.bTrusted, oDecision.bTrusted);
        EXPECT_EQ(oCase.bRequired, oDecision.bRequired);
        if (!oCase.bTrusted) {
            EXPECT_NE(std::string::npos, oDecision.sProblem.find("|" + sFile + "|")) << oDecision.sProblem;
            EXPECT_NE(std::string::npos, oDecision.sProblem.find(oCase.pszProblem)) << oDecision.sProblem;
        }
    }
}

TEST(SigningPolicyTest, LinksAndOtherKindsOfFileFailClosed) {
    kivo_test::TempDir oDir("policy");
    writeFile(oDir.file("target.conf"), "require-signed-bundles=true\n");
    const std::string sLink = oDir.file("link.conf");
    ASSERT_EQ(0, ::symlink(oDir.file("target.conf").c_str(), sLink.c_str()));
    const std::string sDangling = oDir.file("dangling.conf");
    ASSERT_EQ(0, ::symlink(oDir.file("missing").c_str(), sDangling.c_str()));
    const std::string sDirectory = oDir.file("directory.conf");
    ASSERT_EQ(0, ::mkdir(sDirectory.c_str(), 0755));
    const std::string sFifo = oDir.file("fifo.conf");
    ASSERT_EQ(0, ::mkfifo(sFifo.c_str(), 0644));
    for (const auto& [sFile, pszProblem] : {std::pair<std::string, const char*>{sLink, "a symbolic link"},
                                            {sDangling, "a symbolic link"},
                                            {sDirectory, "not a regular file"},
                                            {sFifo, "not a regular file"}}) {
        SCOPED_TRACE(sFile);
        const SigningPolicy::Decision oDecision = SigningPolicy::read(sFile);
        EXPECT_FALSE(oDecision.bTrusted);
        EXPECT_NE(std::string::npos, oDecision.sProblem.find(pszProblem)) << oDecision.sProblem;
    }
}

}  // namespace
