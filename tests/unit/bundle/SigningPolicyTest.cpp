#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "bundle/SigningPolicy.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "unit/functions/TestFiles.h"

namespace {

// Runs in the sandbox, where the test is root and its files are root's.
TEST(SigningPolicyTest, OnlyAnExplicitTrueInARootOnlyFileRequiresSignatures) {
    kivo_test::TempDir oDir("policy");
    struct Case {
        const char* pszName;
        const char* pszText;  // null: no file at all
        mode_t nMode;
        bool bRequired;
    };
    const Case aCases[] = {
        {"no file", nullptr, 0644, false},
        {"true", "require-signed-bundles=true\n", 0644, true},
        {"blanks and comments", "# signed bundles only\n  require-signed-bundles = true  \r\n", 0600, true},
        {"false", "require-signed-bundles=false\n", 0644, false},
        {"other spelling", "require-signed-bundles=yes\n", 0644, false},
        {"commented out", "#require-signed-bundles=true\n", 0644, false},
        {"other key", "require-signed=true\n", 0644, false},
        {"last one counts", "require-signed-bundles=true\nrequire-signed-bundles=false\n", 0644, false},
        {"writable by others", "require-signed-bundles=true\n", 0666, false},
        {"writable by group", "require-signed-bundles=true\n", 0664, false},
    };
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        const std::string sFile = oDir.file("kivo" + std::to_string(++nCase) + ".conf");
        if (oCase.pszText != nullptr) writeFile(sFile, oCase.pszText, oCase.nMode);
        kivo_test::LogCapture oLog;
        EXPECT_EQ(oCase.bRequired, SigningPolicy::requireSignedBundles(sFile));
        EXPECT_EQ((oCase.nMode & 022) != 0, oLog.contains({"SigningPolicy: ignoring", sFile}));
    }
    // A value that is neither true nor false requires nothing, but the administrator learns why.
    const std::string sMistyped = oDir.file("mistyped.conf");
    writeFile(sMistyped, "require-signed-bundles=yes\n");
    kivo_test::LogCapture oLog;
    EXPECT_FALSE(SigningPolicy::requireSignedBundles(sMistyped));
    EXPECT_TRUE(oLog.contains({"SigningPolicy:", sMistyped, "|yes|", "neither true nor false"}));

    const std::string sLink = oDir.file("link.conf");
    writeFile(oDir.file("target.conf"), "require-signed-bundles=true\n");
    ASSERT_EQ(0, ::symlink(oDir.file("target.conf").c_str(), sLink.c_str()));
    EXPECT_FALSE(SigningPolicy::requireSignedBundles(sLink)) << "a link is never followed";
}

}  // namespace
