// Signed bundles: catalogs made with scripts/sign-bundle or jcat-tool from keys made at test time,
// trusted through /etc/kivo/trust.d of the sandbox.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/LogCapture.h"
#include "support/TestSigner.h"

namespace e2e {
namespace {

// Runs updates, validations and resumes on bundles signed with throwaway keys, and checks which
// ones are let through and which are stopped before a package runs. The fixture makes the signers
// once for the suite, and its SetUp puts the trust directory, the policy file and the record of
// applied versions back to a known state. Most tests walk a table of cases: they build a bundle,
// sign it, spoil something, make the call, then compare the status, the log entries and the list
// of packages that ran. Building comes before signing and spoiling after it, since the signature
// covers the files as they are when it is made. Tables call SetUp again for a fresh state, and the
// list of runs is cleared where cases would otherwise add up.
const std::string kTrustDirectory = "/etc/kivo/trust.d";
const std::string kConfigFile = "/etc/kivo/kivo.conf";
const std::string kAppliedVersions = "/var/lib/kivo/applied-versions";

// A launcher run measured on its own: wall time and peak resident memory of exactly that process.
struct MeasuredRun {
    std::string sOutput;
    double dSeconds = 0;
    long nMaxRssKiB = 0;
};

// Starts the launcher with its standard output going to a file, waits for it, and reads the answer
// back from that file. If the spawn fails, the result has an empty output and zero figures, which
// would pass an upper limit, so a caller has to check the output as well as the figures.
MeasuredRun runMeasured(const std::vector<std::string>& oArgs) {
    MeasuredRun oRun;
    kivo_test::TempDir oOut("measured");
    const std::string sOutput = oOut.file("answer.xml");
    std::vector<std::string> oArgv = {"runkivo"};
    oArgv.insert(oArgv.end(), oArgs.begin(), oArgs.end());
    std::vector<char*> oPointers;
    // The pointers lead into the strings of oArgv, so that vector must not change or go away
    // before the spawn. posix_spawn wants writable char pointers, hence &sArg[0] instead of
    // c_str(), and a null pointer as the end of the list.
    for (std::string& sArg : oArgv) oPointers.push_back(&sArg[0]);
    oPointers.push_back(nullptr);
    posix_spawn_file_actions_t oActions;
    posix_spawn_file_actions_init(&oActions);
    // Descriptor 1 goes to a file and not to a pipe, so an answer of any length cannot fill a
    // buffer and block the child while this process only waits for it. Standard error is left as
    // it is.
    posix_spawn_file_actions_addopen(&oActions, 1, sOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto oStart = std::chrono::steady_clock::now();
    pid_t nPid = -1;
    const int rc = posix_spawn(&nPid, KIVO_RUNKIVO_PATH, &oActions, nullptr, oPointers.data(), environ);
    posix_spawn_file_actions_destroy(&oActions);
    if (rc != 0) return oRun;
    int nStatus = 0;
    // wait4 fills this in for the one child it reaps. getrusage with RUSAGE_CHILDREN would give
    // the highest peak among the children waited for so far, so an earlier, larger run would hide
    // the figure wanted here.
    struct rusage oUsage {};
    ::wait4(nPid, &nStatus, 0, &oUsage);
    oRun.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - oStart).count();
    // Linux gives ru_maxrss in KiB, so the value needs no conversion.
    oRun.nMaxRssKiB = oUsage.ru_maxrss;
    oRun.sOutput = readFile(sOutput);
    return oRun;
}

// Fixture with two lifetimes. The signers and the catalog bomb are static and shared by the tests
// of the suite, since they are only read once made. The files under /etc/kivo and /var/lib/kivo
// belong to one case, and SetUp makes them anew; table tests call it again in their loops.
class SignedBundleE2ETest : public E2ETest {
protected:
    // The key directory comes first because the signers are given its path, and the CA comes
    // before the signer it issues. The validity dates of the expired and the future signer lie
    // years away from the present, so the time of the run makes no difference until 2040.
    static void SetUpTestSuite() {
        s_pKeys = std::make_unique<kivo_test::TempDir>("keys");
        s_pTrusted = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "trusted");
        s_pStranger = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "stranger");
        s_pExpired = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "expired",
                                                             "2020-01-01 00:00:00", "2021-01-01 00:00:00");
        s_pFuture = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "future", "2040-01-01 00:00:00",
                                                            "2041-01-01 00:00:00");
        kivo_test::TestSigner::Options oCa;
        oCa.bCa = true;
        s_pCa = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "ca", oCa);
        kivo_test::TestSigner::Options oIssued;
        // A plain pointer to the CA signer, which s_pCa goes on owning. It must be set before the
        // issued signer is made from these options.
        oIssued.pIssuer = s_pCa.get();
        s_pIssued = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "issued", oIssued);
        kivo_test::TestSigner::Options oNoUsage;
        oNoUsage.bKeyUsage = false;
        s_pNoUsage = std::make_unique<kivo_test::TestSigner>(s_pKeys->path(), "no-usage", oNoUsage);
        // Half a megabyte that unpacks to 512 MiB, made once.
        s_sBomb = s_pKeys->path() + "/bomb.jcat";
        // Zeros compress so well that the packed file stays below the 1048576 bytes allowed for a
        // catalog. It therefore passes the limit on the file's size and has to be stopped by the
        // limit on the unpacked size. The exception keeps the suite from running with a missing or
        // partial bomb.
        if (runShell("head -c 512M /dev/zero | gzip -9 > " + shellQuote(s_sBomb)) != 0) {
            throw std::runtime_error("cannot make the catalog bomb");
        }
    }
    // The signers go before the directory that holds their files, and the issued signer goes
    // before the CA it was given a pointer to.
    static void TearDownTestSuite() {
        s_pTrusted.reset();
        s_pStranger.reset();
        s_pExpired.reset();
        s_pFuture.reset();
        s_pIssued.reset();
        s_pCa.reset();
        s_pNoUsage.reset();
        s_pKeys.reset();
    }
    // Table tests call this once more for each case, so it has to work from whatever state the
    // case before left: a spoiled mode or owner, additional files in the trust directory, a policy
    // file or a record of versions.
    void SetUp() override {
        E2ETest::SetUp();
        // A fatal failure or a skip in the base class only returns from the base SetUp, so it has
        // to be asked for here. Without this line the removal below would go on under /etc and
        // /var/lib in a test that is not meant to run.
        if (HasFatalFailure() || IsSkipped()) return;
        // rm -rf copes with a policy file that a case made as a directory or as a link. The mode
        // is given outright so that the umask cannot change it: a trust directory writable by
        // group or others is ignored, and then every signature would count as untrusted.
        runShell("rm -rf " + kTrustDirectory + " " + kConfigFile + " " + kAppliedVersions +
                 " && mkdir -m 0755 " + kTrustDirectory);
        // The stranger and the issued signer are left out on purpose. The stranger has to stay
        // unknown, and the issued one has to be accepted through its CA alone.
        for (const auto* pSigner :
             {s_pTrusted.get(), s_pExpired.get(), s_pFuture.get(), s_pCa.get(), s_pNoUsage.get()}) {
            pSigner->trustIn(kTrustDirectory);
        }
    }

    // Two packages that record that they ran.
    BundleBuilder twoPackages(const std::string& sName) {
        BundleBuilder oBundle = bundle(sName);
        oBundle.xup("BIOS", 0).xup("NIC", 0).write();
        return oBundle;
    }
    // Returns the packages that have run, as recorded so far, and hands the parsed answer back
    // through pAnswer, which must not be null. The runs are read after the call has returned, so
    // they include what this call ran.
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
    // A CA certificate (keyCertSign only) in trust.d, a signer it issued (not in trust.d), and a
    // trusted certificate without any key usage.
    static std::unique_ptr<kivo_test::TestSigner> s_pCa;
    static std::unique_ptr<kivo_test::TestSigner> s_pIssued;
    static std::unique_ptr<kivo_test::TestSigner> s_pNoUsage;
    // Path of the bomb inside the key directory, not its content. Bundles get a copy, so spoiling
    // or deleting a bundle leaves this file usable for the next case.
    static std::string s_sBomb;

    // A correctly signed bundle whose catalog is then replaced by the bomb.
    static void installCatalogBomb(const BundleBuilder& oBundle) {
        // Signing first gives the bundle a proper manifest, so the catalog put over the signed one
        // is the only thing wrong with it.
        s_pTrusted->signBundle(oBundle.directory());
        runShell("cp " + shellQuote(s_sBomb) + " " + shellQuote(oBundle.directory() + "/bundle.jcat"));
    }
};

std::unique_ptr<kivo_test::TempDir> SignedBundleE2ETest::s_pKeys;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pTrusted;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pStranger;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pExpired;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pFuture;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pCa;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pIssued;
std::unique_ptr<kivo_test::TestSigner> SignedBundleE2ETest::s_pNoUsage;
std::string SignedBundleE2ETest::s_sBomb;

// Each row is one way for a signed bundle to reach the check: demanded by a parameter, demanded by
// the policy file, checked just because a catalog is there, or packed in an archive. All four must
// end with status 0 and the same packages run in the same order.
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
    // Raised before use, so the first case is number 1. It makes the directory names differ
    // (signed1, signed2 and so on) and picks the first case as the one that also carries an rpm
    // package.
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
        // Signing follows write(), which puts the files to be listed in place, and comes before
        // zip(), so that the archive carries the catalog with it.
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
        // The rpm of the first case leaves no line in this list, so one expected value serves all
        // four cases. That package is checked by the file it installs instead.
        EXPECT_EQ((std::vector<std::string>{"BIOS -q", "AGENT -a -x", "NIC -q"}), runs());
        if (nCase == 1) {
            EXPECT_EQ("installed by kivo-e2e-signed\n",
                      readFile("/opt/kivo-test/kivo-e2e-signed/installed.txt"));
        }
        // When nothing matches, the shell passes the pattern on as it stands and ls fails on it. A
        // status other than 0 therefore means that no such directory is left.
        EXPECT_NE(0, runShell("ls -d /var/tmp/kivo-verified-* >/dev/null 2>&1")) << "private copies left";
        // This loop does not call SetUp between its cases. If the policy file of the second case
        // stayed, the third would no longer show that a catalog is checked merely because it is
        // present, and the runs of the cases would add up.
        runShell("rm -f " + shellQuote(m_sRuns) + " " + kConfigFile);
    }
}

// The ways a signed bundle can be trusted: by a certificate in trust.d, by one that an anchor
// issued, beside files there that hold no usable certificate, and with a second signature by an
// unknown key (as while a signing key is rotated).
TEST_F(SignedBundleE2ETest, TrustedSignaturesCount) {
    // fSign signs the bundle and may also change the trust directory, so it has to run after
    // SetUp. pszRecord has a default, which lets rows without a skipped trust file leave it out.
    struct Case {
        const char* pszName;
        std::function<void(const BundleBuilder&)> fSign;
        const char* pszSigner;            // part of the signer's name in the log
        const char* pszRecord = nullptr;  // a record of a skipped trust file, if any
    };
    const Case aCases[] = {
        {"self-signed anchor", [](const BundleBuilder& o) { s_pTrusted->signBundle(o.directory()); },
         "kivo test trusted"},
        {"chain to an anchor", [](const BundleBuilder& o) { s_pIssued->signBundle(o.directory()); },
         "kivo test issued"},
        {"unusable certificates beside a good one",
         [](const BundleBuilder& o) {
             // The mode keeps group and others from writing, so the file is passed over for its
             // content and not for its permissions, which would give another record.
             writeFile(kTrustDirectory + "/garbage.pem", "not a certificate\n", 0644);
             s_pNoUsage->trustIn(kTrustDirectory);
             s_pTrusted->signBundle(o.directory());
         },
         "kivo test trusted", "TrustStore: ignoring |/etc/kivo/trust.d/garbage.pem|: not a PEM certificate"},
        {"a trusted and an unknown signature",
         [](const BundleBuilder& o) {
             // The first call makes the manifest and the stranger's signature. The second signs
             // that same manifest by name, so it must come after. One trusted signature is enough:
             // the unknown one beside it must not spoil the result.
             s_pStranger->signBundle(o.directory());
             s_pTrusted->signFiles(o.directory(), {"bundle.manifest"});
         },
         "kivo test trusted"},
    };
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        // Takes garbage.pem and other additions away again, and removes the record of applied
        // versions that the update of the case before left behind.
        SetUp();
        runShell("rm -f " + shellQuote(m_sRuns));
        BundleBuilder oBundle = twoPackages("trusted" + std::to_string(++nCase));
        oCase.fSign(oBundle);
        // The bundle is validated first and then updated. The runs are compared once after both
        // calls, so a validate that ran a package would show up as additional lines before those
        // of the update.
        for (const char* pszFunction : {"zetcmd=validate", "zetcmd=update"}) {
            SCOPED_TRACE(pszFunction);
            // Made inside the loop and before the call, so that the records looked for below come
            // from this call and not from the one before.
            kivo_test::LogCapture oLog;
            const LogView oAnswer = call({pszFunction, "bundlepath=" + oBundle.directory(),
                                          "bundle=bundle.xml", "zetusrinfo=u", "requiresigned=true"});
            EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
            EXPECT_TRUE(oLog.contains({"is signed by", oCase.pszSigner}));
            if (oCase.pszRecord != nullptr) {
                EXPECT_TRUE(oLog.contains({oCase.pszRecord}));
            }
        }
        EXPECT_EQ((std::vector<std::string>{"BIOS -q", "NIC -q"}), runs());
    }
}

// One row per attack: the update stops before anything runs, with 3092 and a Package entry (result
// 7) naming the file and the reason; validate gives the same verdict.
TEST_F(SignedBundleE2ETest, AttacksAreRefusedAndNothingUntrustedRuns) {
    // fPrepare gets a bundle that is written but not signed, and is free to change the trust
    // directory, the policy file or the environment too. pszFile is relative to the bundle and
    // names the file that the refusal is pinned on, which need not be the file that was changed:
    // an untrusted signer, for example, is reported for bundle.manifest.
    struct Case {
        const char* pszName;
        std::function<void(const BundleBuilder&)> fPrepare;  // signs and spoils the bundle
        const char* pszFile;                                 // the file named in the log
        const char* pszReason;
        std::vector<std::string> oExtra;
        const char* pszTrustRecord = nullptr;  // the record of an ignored trust file, if any
    };
    // The returned function keeps a reference to the signer, not a copy. That holds because the
    // signers are static members that live until the suite is torn down.
    const auto signedBy = [](const kivo_test::TestSigner& oSigner) {
        return [&oSigner](const BundleBuilder& oBundle) { oSigner.signBundle(oBundle.directory()); };
    };
    // These are the directories that bundle("other") and bundle("older") build in. Rows copy files
    // out of them by these paths, so the names here and there must stay the same.
    const std::string sOther = m_oDir.path() + "/other";
    const std::string sOlder = m_oDir.path() + "/older";
    // Makes a preparation that signs version 2 of kivo-test and then runs a shell command inside
    // the bundle. The command is captured by value, as the argument is gone by the time the row is
    // used. A failing ASSERT_EQ leaves only the inner function, which must return void for it, and
    // marks the test as failed.
    const auto signThen = [](const std::string& sCommand) {
        return [sCommand](const BundleBuilder& oBundle) {
            s_pTrusted->signBundle(oBundle.directory(), "kivo-test", 2);
            ASSERT_EQ(0, runShell("cd " + shellQuote(oBundle.directory()) + " && " + sCommand));
        };
    };
    // Each row spoils one thing and leaves the rest in order, so the reason in the log shows which
    // check caught it. The size rows lie clearly over their limits: 1100000 bytes against 1048576
    // for a catalog, and 512 MiB, or 536870912 bytes, against 16777216 for a manifest. 2 GiB is 2
    // * 1024 * 1024 * 1024 = 2147483648 bytes, the figure expected in the log.
    const Case aCases[] = {
        {"no catalog",
         [](const BundleBuilder&) {},
         "bundle.manifest",
         "the catalog is missing",
         {"requiresigned=true"}},
        {"no catalog, kivo.conf requires one",
         [](const BundleBuilder&) { writeFile(kConfigFile, "require-signed-bundles=true\n"); },
         "bundle.manifest",
         "the catalog is missing",
         {}},
        {"signatures of single files, no manifest",
         [](const BundleBuilder& oBundle) {
             // The files do carry trusted signatures, but nothing ties them together as one
             // bundle. The refusal shows that signatures of single files do not stand in for a
             // signed manifest.
             s_pTrusted->signFiles(oBundle.directory(), {"bundle.xml", "BIOS.BIN", "NIC.BIN"});
         },
         "bundle.manifest",
         "the bundle has no manifest",
         {}},
        {"mix and match by name: one signed package as another",
         signThen("cp BIOS.BIN NIC.BIN"),
         "NIC.BIN",
         "the manifest lists",
         {}},
        {"mix and match by version: the package of an older signed bundle",
         [this, sOlder](const BundleBuilder& oBundle) {
             // The older bundle has the same identity and a trusted signature. Its NIC package has
             // another script body, because a file with equal content would match the newer
             // manifest and rightly pass.
             BundleBuilder oOlder = bundle("older");
             oOlder.xup("BIOS", 0).xup("NIC", 0, "exit 0 # old").write();
             s_pTrusted->signBundle(oOlder.directory(), "kivo-test", 1);
             s_pTrusted->signBundle(oBundle.directory(), "kivo-test", 2);
             runShell("cp " + shellQuote(sOlder + "/NIC.BIN") + " " + shellQuote(oBundle.directory()));
         },
         "NIC.BIN",
         "the manifest lists",
         {}},
        {"bundle.xml changed after signing",
         signThen("echo '<!-- -->' >> bundle.xml"),
         "bundle.xml",
         "the manifest lists",
         {}},
        {"package changed, same size",
         signThen("sed -i 's/NIC/EVL/' NIC.BIN"),
         "NIC.BIN",
         "its SHA-256 is not the one the manifest lists",
         {}},
        {"oversize package",
         signThen("echo 'echo EVIL' >> NIC.BIN"),
         "NIC.BIN",
         "bytes the manifest lists",
         {}},
        {"sparse 2 GiB package",
         signThen("truncate -s 2G NIC.BIN"),
         "NIC.BIN",
         "it is 2147483648 bytes, not the",
         {}},
        {"unlisted package",
         [](const BundleBuilder& oBundle) {
             // The first signature gives a complete manifest to take a line from. Moving the
             // edited copy over it leaves the package in the bundle and in bundle.xml, but no
             // longer in the manifest.
             s_pTrusted->signBundle(oBundle.directory());
             // The files are listed in byte order: NIC.BIN's line is never the last one.
             runShell("cd " + shellQuote(oBundle.directory()) +
                      " && grep -v NIC.BIN bundle.manifest > m && mv m bundle.manifest");
             // Signs the manifest as edited. Without this the case would stop at a bad signature
             // and never get as far as the package that is not listed.
             s_pTrusted->signManifest(oBundle.directory());
         },
         "NIC.BIN",
         "the manifest does not list it",
         {}},
        {"manifest changed after signing",
         signThen("sed -i 's/\"version\": 2/\"version\": 9/' bundle.manifest"),
         "bundle.manifest",
         "bad signature",
         {}},
        {"whole-bundle rollback: older than the version applied before",
         [](const BundleBuilder& oBundle) {
             // The recorded version 3 is above the bundle's version 2, which makes the bundle a
             // step back. The record is written with mode 0600 because one that others may write
             // is refused for that reason instead.
             writeFile(kAppliedVersions, "kivo-test = 3\n", 0600);
             s_pTrusted->signBundle(oBundle.directory(), "kivo-test", 2);
         },
         "bundle.manifest",
         "bundle kivo-test version 2 is older than version 3, applied before",
         {}},
        {"expired manifest",
         [](const BundleBuilder& oBundle) {
             // The signer's certificate is valid; only the date inside the manifest has passed. It
             // is given as 00:00 UTC and shows up in the log as 2020-01-01T00:00:00Z.
             s_pTrusted->signBundle(oBundle.directory(), "kivo-test", 1, "2020-01-01 00:00 UTC");
         },
         "bundle.manifest",
         "the manifest expired on 2020-01-01T00:00:00Z",
         {}},
        {"signed by an untrusted key", signedBy(*s_pStranger), "bundle.manifest", "untrusted signer", {}},
        {"the caller's environment names a trust directory",
         [sOther](const BundleBuilder& oBundle) {
             // The stranger's certificate is put into a directory with proper permissions, so only
             // the way that directory is named speaks against it. The signer must stay untrusted
             // although the environment points there. The variable is removed at the end of the
             // loop body, so later rows do not see it.
             s_pStranger->signBundle(oBundle.directory());
             runShell("mkdir -m 0755 -p " + shellQuote(sOther));
             s_pStranger->trustIn(sOther);
             ::setenv("KIVO_TEST_TRUST_DIR", sOther.c_str(), 1);
         },
         "bundle.manifest",
         "untrusted signer",
         {"requiresigned=true"}},
        {"signer expired", signedBy(*s_pExpired), "bundle.manifest", "expired signer", {}},
        {"signer not yet valid", signedBy(*s_pFuture), "bundle.manifest", "signer not yet valid", {}},
        {"CA signing directly", signedBy(*s_pCa), "bundle.manifest", "CA certificate signs directly", {}},
        {"signer without digitalSignature",
         signedBy(*s_pNoUsage),
         "bundle.manifest",
         "no digitalSignature",
         {}},
        {"catalog of another bundle",
         [this, sOther](const BundleBuilder& oBundle) {
             // Both bundles are signed by the same trusted key, but their manifests differ. The
             // catalog taken from the other one holds a signature over other bytes, so it does not
             // fit the manifest here.
             BundleBuilder oOther = bundle("other");
             oOther.xup("RAID", 0).write();
             s_pTrusted->signBundle(oOther.directory());
             s_pTrusted->signBundle(oBundle.directory());
             runShell("cp " + shellQuote(sOther + "/bundle.jcat") + " " + shellQuote(oBundle.directory()));
         },
         "bundle.manifest",
         "bad signature",
         {}},
        {"oversize catalog",
         signThen("head -c 1100000 /dev/urandom > bundle.jcat"),
         "bundle.manifest",
         "the catalog is larger than 1048576 bytes",
         {}},
        {"catalog bomb",
         [](const BundleBuilder& oBundle) { installCatalogBomb(oBundle); },
         "bundle.manifest",
         "holds more than 1048576 bytes when decompressed",
         {}},
        {"oversize manifest",
         signThen("truncate -s 512M bundle.manifest"),
         "bundle.manifest",
         "the manifest is larger than 16777216 bytes",
         {}},
        {"package replaced by a link to its signed content",
         [sOther](const BundleBuilder& oBundle) {
             // The file is moved away and linked back, so reading through the link would give
             // exactly the bytes and the hash in the manifest. The refusal therefore rests on the
             // kind of file alone.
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
             // The signature is good, but the file of its only anchor is ignored because of its
             // mode. That leaves the signer without an anchor, hence the verdict of an untrusted
             // signer together with the record that names the ignored file.
             s_pTrusted->signBundle(oBundle.directory());
             runShell("chmod 0666 " + kTrustDirectory + "/trusted.pem");
         },
         "bundle.manifest",
         "untrusted signer",
         {},
         "TrustStore: ignoring |/etc/kivo/trust.d/trusted.pem|: writable by group or others"},
        {"trusted certificate not owned by root",
         [](const BundleBuilder& oBundle) {
             s_pTrusted->signBundle(oBundle.directory());
             ::chown((kTrustDirectory + "/trusted.pem").c_str(), 4321, 4321);
         },
         "bundle.manifest",
         "untrusted signer",
         {},
         "TrustStore: ignoring |/etc/kivo/trust.d/trusted.pem|: not owned by root"},
        {"trust directory writable by others",
         [](const BundleBuilder& oBundle) {
             // Here the certificate files keep their proper modes. The mode of the directory is
             // enough to have everything in it ignored, since whoever can write there could put in
             // a certificate.
             s_pTrusted->signBundle(oBundle.directory());
             runShell("chmod 0777 " + kTrustDirectory);
         },
         "bundle.manifest",
         "untrusted signer",
         {},
         "TrustStore: ignoring the trust directory |/etc/kivo/trust.d|: writable by group or others"},
    };
    // A user-namespace sandbox maps root alone: files cannot be given to another owner there.
    const char* pszMode = std::getenv("KIVO_SANDBOX_MODE");
    // Only the mode "user" rules the change of owner out. With the variable unset the row runs.
    const bool bCanChown = pszMode == nullptr || std::string(pszMode) != "user";
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        // The row is found by the words "not owned" in its name, so renaming it without them would
        // make it run where the owner cannot be changed.
        if (!bCanChown && std::string(oCase.pszName).find("not owned") != std::string::npos) continue;
        // Puts back the modes, owners and files that the case before spoiled. It must come before
        // fPrepare, which spoils them for this case.
        SetUp();
        // Several rows use these two directories under the same names, so what an earlier row left
        // there would leak into a later one.
        runShell("rm -rf " + shellQuote(sOther) + " " + shellQuote(sOlder) + " " + shellQuote(m_sRuns));
        BundleBuilder oBundle = twoPackages("refused" + std::to_string(++nCase));
        oCase.fPrepare(oBundle);
        const std::string sFile = oBundle.directory() + "/" + oCase.pszFile;
        // The log entry is looked up by the full path of the file. An entry for another file, even
        // with the right code, does not satisfy the checks below.
        const std::string sEntry = "/BundleLog/Package[@path='" + sFile + "']";
        // Both calls work on the same spoiled bundle without repairing it in between, so the
        // update also shows that the validate before it changed nothing that matters to the
        // verdict.
        for (const char* pszFunction : {"zetcmd=validate", "zetcmd=update"}) {
            SCOPED_TRACE(pszFunction);
            std::vector<std::string> oArgs = {pszFunction, "bundlepath=" + oBundle.directory(),
                                              "bundle=bundle.xml", "zetusrinfo=u"};
            oArgs.insert(oArgs.end(), oCase.oExtra.begin(), oCase.oExtra.end());
            kivo_test::LogCapture oLog;
            const LogView oAnswer = call(oArgs);
            EXPECT_EQ(3092, oAnswer.status()) << oAnswer.xml();
            // A missing entry gives no value. value_or turns that into an empty string, so the
            // comparison fails and prints the answer.
            EXPECT_EQ("7", oAnswer.attr(sEntry + "/Status", "code").value_or("")) << oAnswer.xml();
            EXPECT_NE(std::string::npos, oAnswer.text(sEntry + "/PkgLog").find(oCase.pszReason))
                << oAnswer.xml();
            EXPECT_TRUE(oLog.contains({"signature check failed", sFile, oCase.pszReason}));
            if (oCase.pszTrustRecord != nullptr) {
                EXPECT_TRUE(oLog.contains({oCase.pszTrustRecord}));
            }
            EXPECT_TRUE(runs().empty());
            // No running log means that the refused call left no half-done update for a later
            // resume to pick up.
            EXPECT_FALSE(pathExists(kRunningLog));
            EXPECT_NE(0, runShell("ls -d /var/tmp/kivo-verified-* >/dev/null 2>&1")) << "private copies left";
        }
        ::unsetenv("KIVO_TEST_TRUST_DIR");
    }
}

// Input far larger than any real catalog, manifest or package is refused at once, in a process of
// its own that stays small: a catalog of half a megabyte that unpacks to 512 MiB, a sparse
// manifest of 512 MiB, a sparse package of 2 GiB.
TEST_F(SignedBundleE2ETest, BombsAreRefusedQuicklyInLittleMemory) {
    // A null pszCommand picks the bomb as the catalog. The sizes of the other two come from
    // truncate, which makes sparse files that take hardly any disk space, so only reading or
    // copying them would cost anything.
    struct Case {
        const char* pszName;
        const char* pszCommand;  // run in the signed bundle, or null for the catalog bomb
        const char* pszReason;
    };
    const Case aCases[] = {
        {"catalog bomb", nullptr, "holds more than 1048576 bytes when decompressed"},
        {"sparse manifest", "truncate -s 512M bundle.manifest", "the manifest is larger than"},
        {"sparse package", "truncate -s 2G NIC.BIN", "it is 2147483648 bytes"},
    };
    int nCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        SetUp();
        BundleBuilder oBundle = twoPackages("bomb" + std::to_string(++nCase));
        if (oCase.pszCommand == nullptr) {
            installCatalogBomb(oBundle);
        } else {
            s_pTrusted->signBundle(oBundle.directory());
            ASSERT_EQ(0, runShell("cd " + shellQuote(oBundle.directory()) + " && " + oCase.pszCommand));
        }
        for (const char* pszFunction : {"zetcmd=validate", "zetcmd=update"}) {
            SCOPED_TRACE(pszFunction);
            // A process of its own is needed because peak memory never goes down: in the test
            // process, an earlier test could already have pushed it over the limit. The limit
            // below, 64 * 1024 KiB, is 64 MiB, an eighth of what the catalog would unpack to.
            const MeasuredRun oRun = runMeasured({"kivo", pszFunction, "bundlepath=" + oBundle.directory(),
                                                  "bundle=bundle.xml", "zetusrinfo=u"});
            const LogView oAnswer(oRun.sOutput);
            EXPECT_EQ(3092, oAnswer.status()) << oRun.sOutput;
            EXPECT_NE(std::string::npos, oRun.sOutput.find(oCase.pszReason)) << oRun.sOutput;
            // Wall time of the whole launcher run, start of the process included.
            EXPECT_LT(oRun.dSeconds, 1.0);
#if !defined(__SANITIZE_ADDRESS__)
            // The sanitizer's shadow memory and quarantine make any figure meaningless there.
            EXPECT_LT(oRun.nMaxRssKiB, 64 * 1024);
#endif
            EXPECT_TRUE(runs().empty());
            EXPECT_NE(0, runShell("ls -d /var/tmp/kivo-verified-*/* >/dev/null 2>&1"))
                << "nothing was copied";
        }
    }
}

// The verified copies of a signed update killed while its packages run stay until the next update,
// resume, clean or validate, which removes them; a directory that a live call holds stays.
TEST_F(SignedBundleE2ETest, CopiesOfAKilledSignedRunGoWithTheNextCall) {
    int nCase = 0;
    for (const char* pszNext : {"zetcmd=validate", "zetcmd=resume", "zetcmd=clean", "zetcmd=update"}) {
        SCOPED_TRACE(pszNext);
        SetUp();
        // Directories left from elsewhere would be listed along with the one this case makes, and
        // the first line read below might then name the wrong one.
        runShell("rm -rf /var/tmp/kivo-verified-* " + shellQuote(m_sRuns));
        BundleBuilder oBundle = bundle("killed" + std::to_string(++nCase));
        // RAID kills the update the first time and, with the marker file in place, runs through
        // the next time. BIOS comes before it, so a resume also shows that a finished package is
        // not repeated.
        oBundle.xup("BIOS", 0).xupKillingTheHostOnce("RAID", oBundle.directory() + "/killed").write();
        s_pTrusted->signBundle(oBundle.directory());
        const std::vector<std::string> oBundleArgs = {
            "bundlepath=" + oBundle.directory(), "bundle=bundle.xml", "zetusrinfo=u", "requiresigned=true"};
        std::vector<std::string> oUpdate = {"kivo", "zetcmd=update"};
        oUpdate.insert(oUpdate.end(), oBundleArgs.begin(), oBundleArgs.end());
        // The update runs as a process of its own because the kill would otherwise take the test
        // down with it. bExited is false when the process ended by a signal and not by returning a
        // status.
        EXPECT_FALSE(runLauncher(oUpdate).bExited) << "the update was killed";
        ASSERT_EQ(0, runShell("ls -d /var/tmp/kivo-verified-* >/dev/null 2>&1"))
            << "the kill left the copies";
        // The name is written to a file because the directory has a different suffix in each run.
        // Each line is one path, and the check below takes the first.
        ASSERT_EQ(0, runShell("ls -d /var/tmp/kivo-verified-* > " + shellQuote(m_oDir.path() + "/left")));
        const std::string sLeft = readFile(m_oDir.path() + "/left");

        // Looks like a directory of copies, but is made here and locked, so it plays the part of
        // another call that is still running.
        const std::string sLive = "/var/tmp/kivo-verified-Live01";
        ASSERT_EQ(0, ::mkdir(sLive.c_str(), 0700));
        sys::ScopedFd oLive = sys::ScopedFd::open(sLive, O_RDONLY | O_DIRECTORY);
        // The shared lock is what marks the directory as in use. flock locks belong to the open
        // file, so the lock also stands in the way of a call made from this same process that
        // opens the directory anew. oLive must stay open until the checks are done.
        ASSERT_EQ(0, ::flock(oLive.get(), LOCK_SH));

        std::vector<std::string> oNext = {pszNext};
        // Only validate is told which bundle to look at. The others get their name alone, and just
        // the status of the resume is checked, because removing the left copies is what matters
        // for all four.
        if (std::string(pszNext) == "zetcmd=validate")
            oNext.insert(oNext.end(), oBundleArgs.begin(), oBundleArgs.end());
        const LogView oAnswer = call(oNext);
        EXPECT_FALSE(pathExists(sLeft.substr(0, sLeft.find('\n')))) << sLeft << oAnswer.xml();
        EXPECT_TRUE(pathExists(sLive)) << "a live call's copies stay";
        if (std::string(pszNext) == "zetcmd=resume") {
            EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
            // BIOS ran before the kill and is not run again. RAID appears twice: once for the run
            // that killed the update and once for the resume.
            EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "RAID -q"}), runs());
        }
        // Closing the descriptor gives up the lock, so the directory is no longer in use when the
        // clean below runs.
        oLive.close();
        call({"zetcmd=clean"});
        runShell("rm -rf " + sLive);
    }
}

// A kivo.conf that may have been changed by someone other than root, or that says something
// unknown, stops every update, resume and validate before anything runs, signed or not.
TEST_F(SignedBundleE2ETest, UntrustedPolicyFileRefusesEveryCall) {
    // pszPrepare holds the placeholders CONF and GOOD, which are replaced by the real paths before
    // the command is run.
    struct Case {
        const char* pszName;
        const char* pszPrepare;  // shell commands that make kivo.conf (CONF) untrusted
        const char* pszReason;
    };
    // Its content asks for no signatures, and the bundles of this test are not signed. If the link
    // to it were followed, the call would succeed, so a refusal shows that the link itself is not
    // accepted.
    const std::string sGood = m_oDir.path() + "/good.conf";
    writeFile(sGood, "require-signed-bundles=false\n");
    // The first two rows set one write bit each: 0664 lets the group write and 0646 lets others
    // write. Either is enough for a refusal. The last row is a proper file with a value that is
    // neither true nor false, which must not be taken as either.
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
        // Also clears the policy file of the case before, which may be a link or a directory by
        // now. Writing over it would go through the link or fail.
        SetUp();
        BundleBuilder oBundle = twoPackages("policy" + std::to_string(++nCase));
        std::string sPrepare = oCase.pszPrepare;
        // Each search starts again at the beginning, so a replacement must not contain its own
        // placeholder, or the loop would never end. As an example, "ln -s GOOD CONF" turns into a
        // link at /etc/kivo/kivo.conf that leads to good.conf in the test directory.
        for (size_t n; (n = sPrepare.find("GOOD")) != std::string::npos;) sPrepare.replace(n, 4, sGood);
        for (size_t n; (n = sPrepare.find("CONF")) != std::string::npos;) sPrepare.replace(n, 4, kConfigFile);
        ASSERT_EQ(0, runShell(sPrepare));
        for (const char* pszFunction : {"zetcmd=validate", "zetcmd=update"}) {
            SCOPED_TRACE(pszFunction);
            kivo_test::LogCapture oLog;
            const LogView oAnswer =
                call({pszFunction, "bundlepath=" + oBundle.directory(), "bundle=bundle.xml", "zetusrinfo=u"});
            EXPECT_EQ(3092, oAnswer.status()) << oAnswer.xml();
            // The entry must name the policy file. An unsigned bundle under a policy that asks for
            // signatures would also give 3092, but for bundle.manifest, so the path and the reason
            // tell the two apart.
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
    // The bundle is not signed, so nothing but the state of the policy file can stop the resume.
    // The marker file tells the package that it has already run once.
    oBundle.xupAgainAfterReboot("RAID", oBundle.directory() + "/raid-ran").write();
    {
        // Lives only for the first call; the resume further down makes one of its own.
        RebootStubAllowed oReboot;
        const LogView oFirst = call({"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                     "bundle=bundle.xml", "zetusrinfo=u", "reboot=true"});
        ASSERT_EQ(3083, oFirst.status()) << oFirst.xml();
    }
    // The content is in order and only the mode 0666 spoils it. Written after the first call,
    // which had to get past the check without a policy file.
    writeFile(kConfigFile, "require-signed-bundles=true\n", 0666);
    newBoot();
    RebootStubAllowed oReboot;
    const LogView oFinal(runLauncher({"kivo", "zetcmd=resume"}).sOutput);
    EXPECT_EQ(3092, oFinal.status()) << oFinal.xml();
    EXPECT_EQ(1, oFinal.count("/BundleLog/Package[@path='" + kConfigFile + "'][Status/@code='7']"))
        << oFinal.xml();
    // The single line comes from before the reboot. A resume that went on would have added a
    // second one.
    EXPECT_EQ((std::vector<std::string>{"RAID -q"}), runs()) << "nothing ran after the reboot";
}

// The catalog of a zipped bundle travels inside the archive and is checked against the extracted
// files.
TEST_F(SignedBundleE2ETest, ZippedBundleChangedAfterSigningIsRefused) {
    // Signed, changed and only then packed, so the archive itself is sound and the damage shows up
    // only when the extracted files are compared with the manifest.
    BundleBuilder oBundle = twoPackages("zipped");
    s_pTrusted->signBundle(oBundle.directory());
    // The added line makes the file longer, so it is refused for its size, as the words looked for
    // below say, and not for its hash.
    runShell("echo 'exit 0' >> " + shellQuote(oBundle.directory() + "/NIC.BIN"));
    const std::string sZip = m_oDir.path() + "/zipped.zip";
    oBundle.zip(sZip);
    kivo_test::LogCapture oLog;
    const LogView oAnswer = call({"zetcmd=update", "bundlepackage=" + sZip, "zetusrinfo=u"});
    EXPECT_EQ(3092, oAnswer.status()) << oAnswer.xml();
    // The files are extracted to a directory whose name the test does not know, so the entry is
    // counted by its code alone and the log is searched for the end of the path.
    EXPECT_EQ(1, oAnswer.count("/BundleLog/Package[Status/@code='7']")) << oAnswer.xml();
    EXPECT_TRUE(oLog.contains({"signature check failed", "/NIC.BIN", "bytes the manifest lists"}));
    EXPECT_TRUE(runs().empty());
    EXPECT_NE(0, runShell("ls -d /var/tmp/zip* /var/tmp/kivo-verified-* >/dev/null 2>&1")) << "nothing left";
}

// The first package replaces the second one's file after the check: the content that was checked
// runs, never the replacement.
TEST_F(SignedBundleE2ETest, PackageReplacedAfterTheCheckNeverRuns) {
    BundleBuilder oBundle = bundle();
    const std::string sEvil = m_oDir.path() + "/evil.BIN";
    // Writes to the same list of runs as the real packages, so a replacement that did run would
    // appear in the comparison at the end.
    writeFile(sEvil, "#!/bin/sh\necho EVIL >> " + shellQuote(m_sRuns) + "\nexit 0\n", 0755);
    kivo_test::TempDir oEvilStage("evil");
    writeFile(oEvilStage.file("setup.sh"),
              "#!/bin/sh\necho EVIL-TAR >> " + shellQuote(m_sRuns) + "\nexit 0\n", 0755);
    const std::string sEvilTar = m_oDir.path() + "/evil.tar.gz";
    ASSERT_EQ(0, runShell("tar -czf " + shellQuote(sEvilTar) + " -C " + shellQuote(oEvilStage.path()) +
                          " setup.sh"));
    const std::string sNic = oBundle.directory() + "/NIC.BIN";
    const std::string sAgent = oBundle.directory() + "/AGENT.tar.gz";
    // BIOS must come first, because its script does the replacing while the update is under way
    // and before the other two have had their turn. It covers both kinds of package, the single
    // file and the archive, and ends with 0 so that the update goes on.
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
    // Without this check the test would also pass if the copying had failed and the real files had
    // simply run.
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
    // BIOS puts the file in place just before NIC would have its turn, at the very path that
    // bundle.xml names.
    oBundle.xup("BIOS", 0, "cp " + shellQuote(sEvil) + " " + shellQuote(sNic) + "\nexit 0")
        .xup("NIC", 0)
        .write();
    // Signed while NIC.BIN is still there, so the manifest lists it. It is removed only
    // afterwards, which makes it absent at the check but not unlisted.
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
    // pszReplaced and pszRefused differ when the catalog is removed: bundle.jcat goes away, but
    // the refusal is reported for bundle.manifest. Both are null in the row where nothing is
    // changed and the resume has to succeed.
    struct Case {
        const char* pszName;
        const char* pszReplaced;  // the file replaced (or the catalog removed) during the reboot, or null
        const char* pszRefused;   // the file named in the log
        int nStatus;
        const char* pszAppliedVersions = nullptr;  // written during the reboot, if not null
    };
    const Case aCases[] = {
        {"unchanged", nullptr, nullptr, 0},
        {"package replaced", "RAID.BIN", "RAID.BIN", 3092},
        {"bundle.xml replaced", "bundle.xml", "bundle.xml", 3092},
        {"catalog removed", "bundle.jcat", "bundle.manifest", 3092},
        {"a newer version applied meanwhile", nullptr, "bundle.manifest", 3092, "kivo-test = 9\n"},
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
        // No copies are kept over the reboot, so the resume has to take the files from the bundle
        // again. That is why they need a second check.
        EXPECT_NE(0, runShell("ls -d /var/tmp/kivo-verified-* >/dev/null 2>&1"))
            << "copies left for the reboot";
        if (oCase.pszReplaced != nullptr) {
            const std::string sFile = oBundle.directory() + "/" + oCase.pszReplaced;
            if (std::string(oCase.pszReplaced) == "bundle.jcat") {
                ::unlink(sFile.c_str());
            } else {
                // One more newline is enough to change the size and the hash without breaking the
                // script or the XML, so only the check can object. The mode keeps a package
                // executable.
                writeFile(sFile, readFile(sFile) + "\n", 0755);
            }
        }
        // Version 9 is above the version of the bundle, so the update that had started has become
        // a step back. Mode 0600 keeps the record itself acceptable.
        if (oCase.pszAppliedVersions != nullptr) writeFile(kAppliedVersions, oCase.pszAppliedVersions, 0600);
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
        // RAID ran once before the reboot in every case. Only a resume that is let through adds
        // the second line.
        const std::vector<std::string> oExpected = oCase.nStatus != 0
                                                       ? std::vector<std::string>{"RAID -q"}
                                                       : std::vector<std::string>{"RAID -q", "RAID -q"};
        EXPECT_EQ(oExpected, runs());
        runShell("rm -f " + shellQuote(m_sRuns));
    }
}

// Rollback: once a signed bundle was applied, an older version of the same identity is refused, by
// validate too, unless the call allows older bundles; the same version applies again, and the
// record keeps the highest version whatever ran.
TEST_F(SignedBundleE2ETest, OlderVersionsAreRefusedUnlessAllowed) {
    // All three bundles are signed before the first call, so the versions 5 and 4 of one identity
    // and 1 of another are fixed, and only the calls below change the record.
    BundleBuilder oNew = twoPackages("new");
    s_pTrusted->signBundle(oNew.directory(), "kivo-test", 5);
    BundleBuilder oOld = twoPackages("old");
    s_pTrusted->signBundle(oOld.directory(), "kivo-test", 4);
    BundleBuilder oOther = twoPackages("other");
    s_pTrusted->signBundle(oOther.directory(), "other-bundle", 1);
    const auto callOn = [](const char* pszFunction, const BundleBuilder& oBundle,
                           const std::vector<std::string>& oExtra) {
        std::vector<std::string> oArgs = {pszFunction, "bundlepath=" + oBundle.directory(),
                                          "bundle=bundle.xml", "zetusrinfo=u"};
        oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
        return call(oArgs);
    };
    const std::string sRefused = "/BundleLog/Package[@path='" + oOld.directory() + "/bundle.manifest']";
    const char* const pszReason = "bundle kivo-test version 4 is older than version 5, applied before";

    EXPECT_EQ(0, callOn("zetcmd=validate", oNew, {}).status());
    EXPECT_FALSE(pathExists(kAppliedVersions)) << "validate records nothing";
    // Must come before the first update. Afterwards the record holds 5, and this same call without
    // allowolder is refused.
    EXPECT_EQ(0, callOn("zetcmd=validate", oOld, {}).status()) << "no floor before the first apply";
    EXPECT_EQ(0, callOn("zetcmd=update", oNew, {}).status());
    EXPECT_NE(std::string::npos, readFile(kAppliedVersions).find("kivo-test = 5\n"));
    // Empties the list after the update to version 5, so that the loop below can expect no runs at
    // all.
    runShell("rm -f " + shellQuote(m_sRuns));

    for (const char* pszFunction : {"zetcmd=validate", "zetcmd=update"}) {
        SCOPED_TRACE(pszFunction);
        const LogView oAnswer = callOn(pszFunction, oOld, {});
        EXPECT_EQ(3092, oAnswer.status()) << oAnswer.xml();
        EXPECT_EQ("7", oAnswer.attr(sRefused + "/Status", "code").value_or("")) << oAnswer.xml();
        EXPECT_NE(std::string::npos, oAnswer.text(sRefused + "/PkgLog").find(pszReason)) << oAnswer.xml();
        EXPECT_TRUE(runs().empty());
    }
    EXPECT_EQ(0, callOn("zetcmd=validate", oOld, {"allowolder=true"}).status());
    EXPECT_EQ(0, callOn("zetcmd=update", oOld, {"allowolder=true"}).status());
    // Compared before the next updates, which would add their own lines. The validate with
    // allowolder ran nothing, so the list holds one set of packages.
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "NIC -q"}), runs()) << "the older bundle ran when allowed";
    EXPECT_EQ(0, callOn("zetcmd=update", oNew, {}).status()) << "the same version again";
    EXPECT_EQ(0, callOn("zetcmd=update", oOther, {}).status()) << "another identity has a floor of its own";
    // Read after versions 5, 4 and 5 of kivo-test and 1 of other-bundle were applied. The two
    // lines are looked for as one piece: kivo-test still stands at 5 although 4 ran in between,
    // and the other identity follows directly.
    const std::string sRecord = readFile(kAppliedVersions);
    EXPECT_NE(std::string::npos, sRecord.find("\nkivo-test = 5\nother-bundle = 1\n"))
        << sRecord << "the highest version stays, one line per identity";
    struct stat oStat {};
    ASSERT_EQ(0, ::stat(kAppliedVersions.c_str(), &oStat));
    // The mask keeps the permission bits and drops the file type, which st_mode also holds. The
    // mode matters because a record that others may write is refused later on.
    EXPECT_EQ(0600u, oStat.st_mode & 07777);
}

// A record of applied versions that someone else could have written refuses every signed bundle,
// even one that allows older versions: nothing is guessed.
TEST_F(SignedBundleE2ETest, UntrustedRecordOfAppliedVersionsRefusesSignedBundles) {
    struct Case {
        const char* pszName;
        const char* pszPrepare;  // shell commands on the record, named $F
        const char* pszReason;
    };
    // In the first two rows the record says version 1, below the bundle's version 2, so its
    // content would let the bundle pass. What stops it is that the file cannot be relied on. The
    // last row has a proper mode and fails on the word "one" where a number belongs.
    const Case aCases[] = {
        {"writable by others", "printf 'kivo-test = 1\\n' > \"$F\" && chmod 0666 \"$F\"",
         "writable by group or others"},
        {"a symbolic link", "printf 'kivo-test = 1\\n' > \"$F.real\" && ln -s \"$F.real\" \"$F\"",
         "a symbolic link"},
        {"a line without a version", "printf 'kivo-test = one\\n' > \"$F\" && chmod 0600 \"$F\"",
         "holds no version"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        SetUp();
        // SetUp removes the record by its own name. When that is a link, the file it leads to
        // stays behind and has to be removed here.
        runShell("rm -f " + kAppliedVersions + ".real");
        ASSERT_EQ(0, runShell("mkdir -p /var/lib/kivo && F=" + shellQuote(kAppliedVersions) + " && " +
                              oCase.pszPrepare));
        BundleBuilder oBundle = twoPackages("spoiled");
        s_pTrusted->signBundle(oBundle.directory(), "kivo-test", 2);
        // allowolder=true drops the demand for a version at least as high as the recorded one. The
        // refusal shows that the record is read and judged even then.
        const LogView oAnswer = call({"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                      "bundle=bundle.xml", "zetusrinfo=u", "allowolder=true"});
        EXPECT_EQ(3092, oAnswer.status()) << oAnswer.xml();
        // The reason is looked for anywhere in the answer, so this check does not depend on which
        // file the entry names.
        EXPECT_NE(std::string::npos, oAnswer.xml().find(oCase.pszReason)) << oAnswer.xml();
        EXPECT_TRUE(runs().empty());
    }
}

}  // namespace
}  // namespace e2e
