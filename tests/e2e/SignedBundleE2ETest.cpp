// Signed bundles: catalogs made with scripts/sign-bundle or jcat-tool from keys made at test time,
// trusted through /etc/kivo/trust.d of the sandbox.
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/LogCapture.h"
#include "support/TestSigner.h"

namespace e2e {
namespace {

const std::string kTrustDirectory = "/etc/kivo/trust.d";
const std::string kConfigFile = "/etc/kivo/kivo.conf";

class SignedBundleE2ETest : public E2ETest {
protected:
    static void SetUpTestSuite() {
        s_pKeys = std::make_unique<kivo_test::TempDir>("keys");
        s_pTrusted = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "trusted");
        s_pStranger = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "stranger");
        s_pExpired = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "expired",
                                                             "2020-01-01 00:00:00", "2021-01-01 00:00:00");
        s_pFuture = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "future", "2040-01-01 00:00:00",
                                                            "2041-01-01 00:00:00");
    }
    static void TearDownTestSuite() {
        s_pTrusted.reset();
        s_pStranger.reset();
        s_pExpired.reset();
        s_pFuture.reset();
        s_pKeys.reset();
    }
    void SetUp() override {
        E2ETest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        runShell("rm -rf " + kTrustDirectory + " " + kConfigFile + " && mkdir -m 0755 " + kTrustDirectory);
        for (const auto* pSigner : {s_pTrusted.get(), s_pExpired.get(), s_pFuture.get()}) {
            pSigner->trustIn(kTrustDirectory);
        }
    }

    // Two packages that record that they ran.
    BundleBuilder twoPackages(const std::string& sName) {
        BundleBuilder oBundle = bundle(sName);
        oBundle.xup("BIOS", 0).xup("NIC", 0).write();
        return oBundle;
    }
    std::vector<std::string> update(const BundleBuilder& oBundle, const std::vector<std::string>& oExtra,
                                    LogView* pAnswer) {
        std::vector<std::string> oArgs = {"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                          "bundle=bundle.xml", "zetusrinfo=u"};
        oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
        *pAnswer = call(oArgs);
        return runs();
    }

    static std::unique_ptr<kivo_test::TempDir> s_pKeys;
    static std::unique_ptr<kivo_test::TestSigner> s_pTrusted;
    static std::unique_ptr<kivo_test::TestSigner> s_pStranger;
    static std::unique_ptr<kivo_test::TestSigner> s_pExpired;
    static std::unique_ptr<kivo_test::TestSigner> s_pFuture;
};

std::unique_ptr<kivo_test::TempDir> SignedBundleE2ETest::s_pKeys;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pTrusted;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pStranger;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pExpired;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pFuture;

TEST_F(SignedBundleE2ETest, SignedBundlesApply) {
    struct Case {
        const char* pszName;
        bool bZipped;
        std::vector<std::string> oExtra;  // further parameters
        const char* pszConfig;            // kivo.conf, or null for none
    };
    const Case aCases[] = {
        {"asked for by parameter", false, {"requiresigned=true"}, nullptr},
        {"asked for by kivo.conf", false, {}, "# signed only\nrequire-signed-bundles = true\n"},
        {"catalog present", false, {}, nullptr},
        {"zipped", true, {"requiresigned=true"}, nullptr},
    };
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        if (oCase.pszConfig != nullptr) writeFile(kConfigFile, oCase.pszConfig);
        BundleBuilder oBundle = bundle("signed" + std::to_string(++nCase));
        // relocation.xml of these bundles names absolute directories, outside an extracted archive.
        oBundle.xup("BIOS", 0).tarball("AGENT", 0);
        if (!oCase.bZipped) oBundle.relocatedTo("sub");
        oBundle.xup("NIC", 0);
        // rpm -K and rpm -i get the verified copy.
        if (nCase == 1) oBundle.rpm("TOOLS", "kivo-e2e-signed");
        oBundle.write();
        s_pTrusted->signBundle(oBundle.directory());
        std::vector<std::string> oArgs = {"zetcmd=update", "zetusrinfo=u"};
        if (oCase.bZipped) {
            const std::string sZip = oBundle.directory() + ".zip";
            oBundle.zip(sZip);
            oArgs.push_back("bundlepackage=" + sZip);
        } else {
            oArgs.insert(oArgs.end(), {"bundlepath=" + oBundle.directory(), "bundle=bundle.xml"});
        }
        oArgs.insert(oArgs.end(), oCase.oExtra.begin(), oCase.oExtra.end());
        const LogView oAnswer = call(oArgs);
        EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
        EXPECT_EQ((std::vector<std::string>{"BIOS -q", "AGENT -a -x", "NIC -q"}), runs());
        if (nCase == 1) {
            EXPECT_EQ("installed by kivo-e2e-signed\n",
                      readFile("/opt/kivo-test/kivo-e2e-signed/installed.txt"));
        }
        EXPECT_NE(0, runShell("ls -d /var/tmp/kivo-verified-* >/dev/null 2>&1")) << "private copies left";
        runShell("rm -f " + shellQuote(m_sRuns) + " " + kConfigFile);
    }
}

// Whatever is wrong, the update stops before anything runs, with 3092 and a Package entry (result
// 7) naming the file and the reason; validate gives the same verdict.
TEST_F(SignedBundleE2ETest, BundlesThatFailTheCheckRunNothing) {
    struct Case {
        const char* pszName;
        std::function<void(const BundleBuilder&)> fPrepare;  // signs and spoils the bundle
        const char* pszFile;                                 // the file named in the log
        const char* pszReason;
        std::vector<std::string> oExtra;
        const char* pszTrustRecord = nullptr;  // the record of an ignored trust file, if any
    };
    const auto signedBy = [](const kivo_test::TestSigner& oSigner) {
        return [&oSigner](const BundleBuilder& oBundle) { oSigner.signBundle(oBundle.directory()); };
    };
    const std::string sOther = m_oDir.path() + "/other";
    const Case aCases[] = {
        {"no catalog",
         [](const BundleBuilder&) {},
         "bundle.xml",
         "the catalog is missing",
         {"requiresigned=true"}},
        {"no catalog, kivo.conf requires one",
         [](const BundleBuilder&) { writeFile(kConfigFile, "require-signed-bundles=true\n"); },
         "bundle.xml",
         "the catalog is missing",
         {}},
        {"bundle.xml changed after signing",
         [](const BundleBuilder& oBundle) {
             s_pTrusted->signBundle(oBundle.directory());
             runShell("echo '<!-- -->' >> " + shellQuote(oBundle.directory() + "/bundle.xml"));
         },
         "bundle.xml",
         "no trusted signature matches it",
         {}},
        {"package changed after signing",
         [](const BundleBuilder& oBundle) {
             s_pTrusted->signBundle(oBundle.directory());
             runShell("echo 'echo EVIL >> /dev/null' >> " + shellQuote(oBundle.directory() + "/NIC.BIN"));
         },
         "NIC.BIN",
         "no trusted signature matches it",
         {"requiresigned=true"}},
        {"package not in the catalog",
         [](const BundleBuilder& oBundle) {
             s_pTrusted->signFiles(oBundle.directory(), {"bundle.xml", "BIOS.BIN"});
         },
         "NIC.BIN",
         "the catalog has no signature for it",
         {}},
        {"signed by an untrusted key",
         signedBy(*s_pStranger),
         "bundle.xml",
         "no trusted signature matches it",
         {}},
        {"certificate expired", signedBy(*s_pExpired), "bundle.xml", "no trusted signature matches it", {}},
        {"certificate not yet valid",
         signedBy(*s_pFuture),
         "bundle.xml",
         "no trusted signature matches it",
         {}},
        {"catalog of another bundle",
         [this, sOther](const BundleBuilder& oBundle) {
             BundleBuilder oOther = bundle("other");
             oOther.xup("RAID", 0).write();
             s_pTrusted->signBundle(oOther.directory());
             runShell("cp " + shellQuote(sOther + "/bundle.jcat") + " " + shellQuote(oBundle.directory()));
         },
         "bundle.xml",
         "no trusted signature matches it",
         {}},
        {"package replaced by a link to its signed content",
         [sOther](const BundleBuilder& oBundle) {
             s_pTrusted->signBundle(oBundle.directory());
             const std::string sNic = oBundle.directory() + "/NIC.BIN";
             runShell("mkdir -p " + shellQuote(sOther) + " && mv " + shellQuote(sNic) + " " +
                      shellQuote(sOther) + " && ln -s " + shellQuote(sOther + "/NIC.BIN") + " " +
                      shellQuote(sNic));
         },
         "NIC.BIN",
         "it is missing or not a regular file",
         {}},
        {"trusted certificate writable by others",
         [](const BundleBuilder& oBundle) {
             s_pTrusted->signBundle(oBundle.directory());
             runShell("chmod 0666 " + kTrustDirectory + "/trusted.pem");
         },
         "bundle.xml",
         "no trusted signature matches it",
         {},
         "TrustStore: ignoring |/etc/kivo/trust.d/trusted.pem|: writable by group or others"},
        {"trusted certificate not owned by root",
         [](const BundleBuilder& oBundle) {
             s_pTrusted->signBundle(oBundle.directory());
             ::chown((kTrustDirectory + "/trusted.pem").c_str(), 4321, 4321);
         },
         "bundle.xml",
         "no trusted signature matches it",
         {},
         "TrustStore: ignoring |/etc/kivo/trust.d/trusted.pem|: not owned by root"},
        {"trust directory writable by others",
         [](const BundleBuilder& oBundle) {
             s_pTrusted->signBundle(oBundle.directory());
             runShell("chmod 0777 " + kTrustDirectory);
         },
         "bundle.xml",
         "no trusted signature matches it",
         {},
         "TrustStore: ignoring the trust directory |/etc/kivo/trust.d|: writable by group or others"},
    };
    // A user-namespace sandbox maps root alone: files cannot be given to another owner there.
    const char* pszMode = std::getenv("KIVO_SANDBOX_MODE");
    const bool bCanChown = pszMode == nullptr || std::string(pszMode) != "user";
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        if (!bCanChown && std::string(oCase.pszName).find("not owned") != std::string::npos) continue;
        SetUp();
        BundleBuilder oBundle = twoPackages("refused" + std::to_string(++nCase));
        oCase.fPrepare(oBundle);
        const std::string sFile = oBundle.directory() + "/" + oCase.pszFile;
        const std::string sEntry = "/BundleLog/Package[@path='" + sFile + "']";
        for (const char* pszFunction : {"zetcmd=validate", "zetcmd=update"}) {
            SCOPED_TRACE(pszFunction);
            std::vector<std::string> oArgs = {pszFunction, "bundlepath=" + oBundle.directory(),
                                              "bundle=bundle.xml", "zetusrinfo=u"};
            oArgs.insert(oArgs.end(), oCase.oExtra.begin(), oCase.oExtra.end());
            kivo_test::LogCapture oLog;
            const LogView oAnswer = call(oArgs);
            EXPECT_EQ(3092, oAnswer.status()) << oAnswer.xml();
            EXPECT_EQ("7", oAnswer.attr(sEntry + "/Status", "code").value_or("")) << oAnswer.xml();
            EXPECT_NE(std::string::npos, oAnswer.text(sEntry + "/PkgLog").find(oCase.pszReason))
                << oAnswer.xml();
            EXPECT_TRUE(oLog.contains({"signature check failed", sFile, oCase.pszReason}));
            if (oCase.pszTrustRecord != nullptr) {
                EXPECT_TRUE(oLog.contains({oCase.pszTrustRecord}));
            }
            EXPECT_TRUE(runs().empty());
            EXPECT_FALSE(pathExists(kRunningLog));
            EXPECT_NE(0, runShell("ls -d /var/tmp/kivo-verified-* >/dev/null 2>&1")) << "private copies left";
        }
    }
}

// A kivo.conf that may have been changed by someone other than root, or that says something
// unknown, stops every update, resume and validate before anything runs, signed or not.
TEST_F(SignedBundleE2ETest, UntrustedPolicyFileRefusesEveryCall) {
    struct Case {
        const char* pszName;
        const char* pszPrepare;  // shell commands that make kivo.conf (CONF) untrusted
        const char* pszReason;
    };
    const std::string sGood = m_oDir.path() + "/good.conf";
    writeFile(sGood, "require-signed-bundles=false\n");
    const Case aCases[] = {
        {"writable by group", "echo require-signed-bundles=true > CONF && chmod 0664 CONF",
         "writable by group or others"},
        {"writable by others", "echo require-signed-bundles=true > CONF && chmod 0646 CONF",
         "writable by group or others"},
        {"not root's", "echo require-signed-bundles=true > CONF && chown 4321 CONF", "not owned by root"},
        {"link to a good file", "ln -s GOOD CONF", "a symbolic link"},
        {"dangling link", "ln -s /nonexistent CONF", "a symbolic link"},
        {"directory", "mkdir CONF", "not a regular file"},
        {"unknown value", "echo require-signed-bundles=yes > CONF",
         "require-signed-bundles=|yes| is neither"},
    };
    const char* pszMode = std::getenv("KIVO_SANDBOX_MODE");
    const bool bCanChown = pszMode == nullptr || std::string(pszMode) != "user";
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        if (!bCanChown && std::string(oCase.pszName) == "not root's") continue;
        SetUp();
        BundleBuilder oBundle = twoPackages("policy" + std::to_string(++nCase));
        std::string sPrepare = oCase.pszPrepare;
        for (size_t n; (n = sPrepare.find("GOOD")) != std::string::npos;) sPrepare.replace(n, 4, sGood);
        for (size_t n; (n = sPrepare.find("CONF")) != std::string::npos;) sPrepare.replace(n, 4, kConfigFile);
        ASSERT_EQ(0, runShell(sPrepare));
        for (const char* pszFunction : {"zetcmd=validate", "zetcmd=update"}) {
            SCOPED_TRACE(pszFunction);
            kivo_test::LogCapture oLog;
            const LogView oAnswer =
                call({pszFunction, "bundlepath=" + oBundle.directory(), "bundle=bundle.xml", "zetusrinfo=u"});
            EXPECT_EQ(3092, oAnswer.status()) << oAnswer.xml();
            const std::string sEntry = "/BundleLog/Package[@path='" + kConfigFile + "']";
            EXPECT_EQ("7", oAnswer.attr(sEntry + "/Status", "code").value_or("")) << oAnswer.xml();
            EXPECT_NE(std::string::npos, oAnswer.text(sEntry + "/PkgLog").find(oCase.pszReason))
                << oAnswer.xml();
            EXPECT_TRUE(oLog.contains({"signing policy |" + kConfigFile + "|", oCase.pszReason}));
            EXPECT_TRUE(runs().empty());
            EXPECT_FALSE(pathExists(kRunningLog));
        }
    }
}

// The policy is read again by the resume: a kivo.conf made writable during the reboot stops it.
TEST_F(SignedBundleE2ETest, PolicyFileSpoiledDuringTheRebootStopsTheResume) {
    BundleBuilder oBundle = bundle();
    oBundle.xupAgainAfterReboot("RAID", oBundle.directory() + "/raid-ran").write();
    {
        RebootStubAllowed oReboot;
        const LogView oFirst = call({"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                     "bundle=bundle.xml", "zetusrinfo=u", "reboot=true"});
        ASSERT_EQ(3083, oFirst.status()) << oFirst.xml();
    }
    writeFile(kConfigFile, "require-signed-bundles=true\n", 0666);
    newBoot();
    RebootStubAllowed oReboot;
    const LogView oFinal(runLauncher({"kivo", "zetcmd=resume"}).sOutput);
    EXPECT_EQ(3092, oFinal.status()) << oFinal.xml();
    EXPECT_EQ(1, oFinal.count("/BundleLog/Package[@path='" + kConfigFile + "'][Status/@code='7']"))
        << oFinal.xml();
    EXPECT_EQ((std::vector<std::string>{"RAID -q"}), runs()) << "nothing ran after the reboot";
}

// The catalog of a zipped bundle travels inside the archive and is checked against the extracted
// files.
TEST_F(SignedBundleE2ETest, ZippedBundleChangedAfterSigningIsRefused) {
    BundleBuilder oBundle = twoPackages("zipped");
    s_pTrusted->signBundle(oBundle.directory());
    runShell("echo 'exit 0' >> " + shellQuote(oBundle.directory() + "/NIC.BIN"));
    const std::string sZip = m_oDir.path() + "/zipped.zip";
    oBundle.zip(sZip);
    kivo_test::LogCapture oLog;
    const LogView oAnswer = call({"zetcmd=update", "bundlepackage=" + sZip, "zetusrinfo=u"});
    EXPECT_EQ(3092, oAnswer.status()) << oAnswer.xml();
    EXPECT_EQ(1, oAnswer.count("/BundleLog/Package[Status/@code='7']")) << oAnswer.xml();
    EXPECT_TRUE(oLog.contains({"signature check failed", "/NIC.BIN", "no trusted signature matches it"}));
    EXPECT_TRUE(runs().empty());
    EXPECT_NE(0, runShell("ls -d /var/tmp/zip* /var/tmp/kivo-verified-* >/dev/null 2>&1")) << "nothing left";
}

// The first package replaces the second one's file after the check: the content that was checked
// runs, never the replacement.
TEST_F(SignedBundleE2ETest, PackageReplacedAfterTheCheckNeverRuns) {
    BundleBuilder oBundle = bundle();
    const std::string sEvil = m_oDir.path() + "/evil.BIN";
    writeFile(sEvil, "#!/bin/sh\necho EVIL >> " + shellQuote(m_sRuns) + "\nexit 0\n", 0755);
    kivo_test::TempDir oEvilStage("evil");
    writeFile(oEvilStage.file("setup.sh"),
              "#!/bin/sh\necho EVIL-TAR >> " + shellQuote(m_sRuns) + "\nexit 0\n", 0755);
    const std::string sEvilTar = m_oDir.path() + "/evil.tar.gz";
    ASSERT_EQ(0, runShell("tar -czf " + shellQuote(sEvilTar) + " -C " + shellQuote(oEvilStage.path()) +
                          " setup.sh"));
    const std::string sNic = oBundle.directory() + "/NIC.BIN";
    const std::string sAgent = oBundle.directory() + "/AGENT.tar.gz";
    oBundle
        .xup("BIOS", 0,
             "cp " + shellQuote(sEvil) + " " + shellQuote(sNic) + " && cp " + shellQuote(sEvilTar) + " " +
                 shellQuote(sAgent) + "\nexit 0")
        .xup("NIC", 0)
        .tarball("AGENT", 0)
        .write();
    s_pTrusted->signBundle(oBundle.directory());
    LogView oAnswer("");
    const std::vector<std::string> oRuns = update(oBundle, {"requiresigned=true"}, &oAnswer);
    EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "NIC -q", "AGENT -a -x"}), oRuns);
    EXPECT_EQ(readFile(sEvil), readFile(sNic)) << "the file was replaced indeed";
    EXPECT_EQ(readFile(sEvilTar), readFile(sAgent)) << "the file was replaced indeed";
}

// With missing packages ignored, a package file absent at the check and put there later (here by
// the package before it) was never checked, so it never runs.
TEST_F(SignedBundleE2ETest, PackageMissingAtTheCheckNeverRuns) {
    BundleBuilder oBundle = bundle();
    const std::string sEvil = m_oDir.path() + "/evil.BIN";
    writeFile(sEvil, "#!/bin/sh\necho EVIL >> " + shellQuote(m_sRuns) + "\nexit 0\n", 0755);
    const std::string sNic = oBundle.directory() + "/NIC.BIN";
    oBundle.xup("BIOS", 0, "cp " + shellQuote(sEvil) + " " + shellQuote(sNic) + "\nexit 0")
        .xup("NIC", 0)
        .write();
    s_pTrusted->signBundle(oBundle.directory());
    ASSERT_EQ(0, ::unlink(sNic.c_str()));
    LogView oAnswer("");
    const std::vector<std::string> oRuns = update(oBundle, {"requiresigned=true", "ignore=true"}, &oAnswer);
    EXPECT_EQ((std::vector<std::string>{"BIOS -q"}), oRuns) << oAnswer.xml();
    EXPECT_TRUE(pathExists(sNic)) << "the file was put there indeed";
}

// After the reboot the bundle is checked again: a file replaced during the reboot stops the resume
// before anything runs, and so does a catalog removed then, though nothing else asks for
// signatures any more.
TEST_F(SignedBundleE2ETest, ResumeChecksAgainAfterTheReboot) {
    struct Case {
        const char* pszName;
        const char* pszReplaced;  // the file replaced (or the catalog removed) during the reboot, or null
        const char* pszRefused;   // the file named in the log
        int nStatus;
    };
    const Case aCases[] = {
        {"unchanged", nullptr, nullptr, 0},
        {"package replaced", "RAID.BIN", "RAID.BIN", 3092},
        {"bundle.xml replaced", "bundle.xml", "bundle.xml", 3092},
        {"catalog removed", "bundle.jcat", "bundle.xml", 3092},
    };
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        SetUp();
        BundleBuilder oBundle = bundle("resumed" + std::to_string(++nCase));
        oBundle.xupAgainAfterReboot("RAID", oBundle.directory() + "/raid-ran").write();
        s_pTrusted->signBundle(oBundle.directory());
        {
            RebootStubAllowed oReboot;
            const LogView oFirst =
                call({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                      "zetusrinfo=u", "reboot=true", "requiresigned=true"});
            EXPECT_EQ(3083, oFirst.status()) << oFirst.xml();
        }
        EXPECT_NE(0, runShell("ls -d /var/tmp/kivo-verified-* >/dev/null 2>&1"))
            << "copies left for the reboot";
        if (oCase.pszReplaced != nullptr) {
            const std::string sFile = oBundle.directory() + "/" + oCase.pszReplaced;
            if (std::string(oCase.pszReplaced) == "bundle.jcat") {
                ::unlink(sFile.c_str());
            } else {
                writeFile(sFile, readFile(sFile) + "\n", 0755);
            }
        }
        newBoot();
        RebootStubAllowed oReboot;
        const LauncherResult oResult = runLauncher({"kivo", "zetcmd=resume"});
        const LogView oFinal(oResult.sOutput);
        EXPECT_EQ(oCase.nStatus, oFinal.status()) << oResult.sOutput;
        EXPECT_FALSE(pathExists(kInitScript)) << "the update is over either way";
        EXPECT_FALSE(pathExists(kRunningLog));
        if (oCase.pszRefused != nullptr) {
            EXPECT_EQ(1, oFinal.count("/BundleLog/Package[@path='" + oBundle.directory() + "/" +
                                      oCase.pszRefused + "'][Status/@code='7']"))
                << oResult.sOutput;
        }
        const std::vector<std::string> oExpected = oCase.nStatus != 0
                                                       ? std::vector<std::string>{"RAID -q"}
                                                       : std::vector<std::string>{"RAID -q", "RAID -q"};
        EXPECT_EQ(oExpected, runs());
        runShell("rm -f " + shellQuote(m_sRuns));
    }
}

}  // namespace
}  // namespace e2e
