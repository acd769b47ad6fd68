#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bundle/TrustStore.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "unit/functions/TestFiles.h"

namespace {

// Runs in the sandbox, where the test is root and its files are root's.
TEST(TrustStoreTest, OnlyRootOnlyRegularFilesAreTrusted) {
    kivo_test::TempDir oDir("trust");
    struct Case {
        const char* pszName;
        mode_t nMode;
        bool bOtherOwner;
        const char* pszRecord;  // why it is ignored, or null when it is trusted
    };
    std::vector<Case> oCases = {
        {"a.pem", 0644, false, nullptr},
        {"b.pem", 0600, false, nullptr},
        {"group-writable.pem", 0664, false, "writable by group or others"},
        {"world-writable.pem", 0646, false, "writable by group or others"},
        {"certificate.crt", 0644, false, "not a certificate file (*.pem)"},
    };
    // A user-namespace sandbox maps root alone: files cannot be given to another owner there.
    const char* pszMode = std::getenv("KIVO_SANDBOX_MODE");
    if (pszMode == nullptr || std::string(pszMode) != "user") {
        oCases.push_back({"foreign.pem", 0644, true, "not owned by root"});
    }
    for (const Case& oCase : oCases) {
        writeFile(oDir.file(oCase.pszName), "certificate\n", oCase.nMode);
        if (oCase.bOtherOwner) {
            ASSERT_EQ(0, ::chown(oDir.file(oCase.pszName).c_str(), 4321, 0));
        }
    }
    ASSERT_EQ(0, ::symlink(oDir.file("a.pem").c_str(), oDir.file("link.pem").c_str()));
    ASSERT_EQ(0, runShell("mkdir " + shellQuote(oDir.file("sub.pem"))));

    kivo_test::LogCapture oLog;
    const TrustStore oStore(oDir.path());
    EXPECT_EQ((std::vector<std::string>{oDir.file("a.pem"), oDir.file("b.pem")}), oStore.files());
    for (const Case& oCase : oCases) {
        SCOPED_TRACE(oCase.pszName);
        if (oCase.pszRecord != nullptr) {
            EXPECT_TRUE(oLog.contains({"TrustStore: ignoring", oDir.file(oCase.pszName), oCase.pszRecord}));
        }
    }
    EXPECT_TRUE(oLog.contains({"TrustStore: ignoring", oDir.file("link.pem"), "not a regular file"}));
    EXPECT_TRUE(oLog.contains({"TrustStore: ignoring", oDir.file("sub.pem"), "not a regular file"}));
}

TEST(TrustStoreTest, UntrustedDirectoryGivesNoCertificate) {
    kivo_test::TempDir oDir("trust");
    writeFile(oDir.file("a.pem"), "certificate\n", 0644);
    ASSERT_EQ(0, ::chmod(oDir.path().c_str(), 0775));
    kivo_test::LogCapture oLog;
    EXPECT_TRUE(TrustStore(oDir.path()).files().empty());
    EXPECT_TRUE(oLog.contains({"ignoring the trust directory", oDir.path(), "writable by group or others"}));
    EXPECT_TRUE(TrustStore(oDir.file("missing")).files().empty());
}

// Whoever sets the caller's environment must not choose whose signatures count.
TEST(TrustStoreTest, EnvironmentDoesNotMoveTheTrustDirectory) {
    kivo_test::TempDir oDir("trust");
    ::setenv("KIVO_TEST_TRUST_DIR", oDir.path().c_str(), 1);
    EXPECT_EQ("/etc/kivo/trust.d", TrustStore().directory());
    ::unsetenv("KIVO_TEST_TRUST_DIR");
}

}  // namespace
