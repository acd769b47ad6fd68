// runkivo verify: a validate call that requires signatures, printed as what the signed manifest
// says and the verdict on it; bundles signed with scripts/sign-bundle from keys made at test time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/TestSigner.h"

namespace e2e {
namespace {

const std::string kTrustDirectory = "/etc/kivo/trust.d";
const std::string kAppliedVersions = "/var/lib/kivo/applied-versions";

class VerifyCommandE2ETest : public E2ETest {
protected:
    static void SetUpTestSuite() {
        s_pKeys = std::make_unique<kivo_test::TempDir>("keys");
        s_pTrusted = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "trusted");
        s_pStranger = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "stranger");
    }
    static void TearDownTestSuite() {
        s_pTrusted.reset();
        s_pStranger.reset();
        s_pKeys.reset();
    }
    void SetUp() override {
        E2ETest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        runShell("rm -rf " + kTrustDirectory + " " + kAppliedVersions + " && mkdir -p -m 0755 " +
                 kTrustDirectory + " /var/lib/kivo");
        s_pTrusted->trustIn(kTrustDirectory);
        // Version 4 of the identity was applied before.
        writeFile(kAppliedVersions, "acme-fw = 4\n", 0644);
    }

public:
    BundleBuilder signedBundle(const kivo_test::TestSigner& oSigner, unsigned long nVersion) {
        BundleBuilder oBundle = bundle("signed");
        oBundle.xup("BIOS", 0).write();
        oSigner.signBundle(oBundle.directory(), "acme-fw", nVersion, "2099-01-01");
        return oBundle;
    }
    using E2ETest::bundle;

    static std::unique_ptr<kivo_test::TempDir> s_pKeys;
    static std::unique_ptr<kivo_test::TestSigner> s_pTrusted;
    static std::unique_ptr<kivo_test::TestSigner> s_pStranger;
};

std::unique_ptr<kivo_test::TempDir> VerifyCommandE2ETest::s_pKeys;
std::unique_ptr<kivo_test::TestSigner> VerifyCommandE2ETest::s_pTrusted;
std::unique_ptr<kivo_test::TestSigner> VerifyCommandE2ETest::s_pStranger;

TEST_F(VerifyCommandE2ETest, ATrustedBundleShowsWhatItsManifestSaysAndChangesNothing) {
    const BundleBuilder oBundle = signedBundle(*s_pTrusted, 5);
    const LauncherResult oResult = runLauncher({"verify", oBundle.directory()});
    ASSERT_TRUE(oResult.bExited);
    EXPECT_EQ(0, oResult.nExitCode) << oResult.sOutput;
    for (const char* pszLine :
         {"Identity:       acme-fw\n", "Version:        5\n", "Expires:        2099-01-01T00:00:00Z\n",
          "Applied before: 4\n", "Verdict:        signed by a trusted key\n", "Status:         0\n"}) {
        EXPECT_NE(std::string::npos, oResult.sOutput.find(pszLine)) << pszLine << oResult.sOutput;
    }
    EXPECT_NE(std::string::npos, oResult.sOutput.find("Signer:         CN=kivo test trusted"))
        << oResult.sOutput;
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(logDirectory().empty());
    EXPECT_EQ("acme-fw = 4\n", readFile(kAppliedVersions));
    EXPECT_NE(0, runShell("ls -d /var/tmp/kivo-verified-* 2>/dev/null"));

    // The library's validate answer carries the same facts; the options still choose the view.
    const LogView oAnswer = call({"zetcmd=validate", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                                  "zetusrinfo=u", "requiresigned=true"});
    EXPECT_EQ("acme-fw", oAnswer.attr("/BundleLog/SignedBundle", "identity"));
    EXPECT_EQ("4", oAnswer.attr("/BundleLog/SignedBundle", "applied-version"));
    const LauncherResult oPretty = runLauncher({"--pretty", "verify", oBundle.directory()});
    EXPECT_NE(std::string::npos, oPretty.sOutput.find("<SignedBundle identity=\"acme-fw\" version=\"5\""))
        << oPretty.sOutput;
}

TEST_F(VerifyCommandE2ETest, RefusalsSayWhyAndNothingRuns) {
    struct Case {
        const char* pszName;
        std::function<std::string(VerifyCommandE2ETest&)> fnPrepare;  // the bundle directory
        const char* pszReason;
    };
    const Case aCases[] = {
        {"unsigned",
         [](VerifyCommandE2ETest& t) {
             BundleBuilder oBundle = t.bundle("unsigned");
             oBundle.xup("BIOS", 0).write();
             return oBundle.directory();
         },
         "catalog"},
        {"untrusted signer",
         [](VerifyCommandE2ETest& t) { return t.signedBundle(*s_pStranger, 5).directory(); },
         "untrusted signer"},
        {"older than applied",
         [](VerifyCommandE2ETest& t) { return t.signedBundle(*s_pTrusted, 3).directory(); }, "4"},
        {"changed package",
         [](VerifyCommandE2ETest& t) {
             const BundleBuilder oBundle = t.signedBundle(*s_pTrusted, 5);
             runShell("find " + shellQuote(oBundle.directory()) +
                      " -name BIOS.BIN -exec sh -c 'echo changed >> \"$1\"' - {} \\;");
             return oBundle.directory();
         },
         "bytes the manifest lists"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        runShell("rm -rf " + shellQuote(m_oDir.path()) + "/signed " + shellQuote(m_oDir.path()) +
                 "/unsigned");
        const std::string sDirectory = oCase.fnPrepare(*this);
        const LauncherResult oResult = runLauncher({"verify", sDirectory});
        ASSERT_TRUE(oResult.bExited);
        EXPECT_EQ(4, oResult.nExitCode) << oResult.sOutput;
        EXPECT_NE(std::string::npos, oResult.sOutput.find("Verdict:        refused\n")) << oResult.sOutput;
        EXPECT_NE(std::string::npos, oResult.sOutput.find(oCase.pszReason)) << oResult.sOutput;
        EXPECT_NE(std::string::npos, oResult.sOutput.find("Status:         3092 ")) << oResult.sOutput;
        EXPECT_TRUE(runs().empty());
    }
    EXPECT_EQ("acme-fw = 4\n", readFile(kAppliedVersions));
}

TEST_F(VerifyCommandE2ETest, AMissingDirectoryIsAUsageError) {
    const LauncherResult oResult = runLauncher({"verify"});
    EXPECT_EQ(2, oResult.nExitCode) << oResult.sOutput;
}

}  // namespace
}  // namespace e2e
