// The certificate and catalog libraries are loaded only by a call that checks a signature: a
// process that makes other calls never maps them.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/TestSigner.h"

namespace e2e {
namespace {

// Shows which signature libraries the test process has mapped, by searching its own memory map for
// the names listed here. One test makes progress, validate and update calls on an unsigned bundle
// and expects no match; the other validates a signed bundle and expects the module and libgnutls
// among the matches. A library once mapped may stay for the life of the process, so the first test
// says something only in a process that has not yet checked a signature.
const std::vector<std::string> kSignatureLibraries = {"kivo-signature.so", "libjcat",        "libglib-2.0",
                                                      "libgio-2.0",        "libgobject-2.0", "libjson-glib",
                                                      "libgnutls",         "libgpgme"};

// A name matches when it follows a slash, so libgio-2.0 is found in a path that ends in
// /libgio-2.0.so.0 whatever its directory and version suffix. The result keeps the order of the
// list.
std::vector<std::string> mappedSignatureLibraries() {
    const std::string sMaps = readFile("/proc/self/maps");
    std::vector<std::string> oMapped;
    for (const std::string& sLibrary : kSignatureLibraries) {
        if (sMaps.find("/" + sLibrary) != std::string::npos) oMapped.push_back(sLibrary);
    }
    return oMapped;
}

class SignatureModuleE2ETest : public E2ETest {};

// Runs first in its own process: nothing before it checked a signature.
TEST_F(SignatureModuleE2ETest, CallsThatCheckNoSignatureLoadNoSignatureLibrary) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    call({"zetcmd=progress"});
    call({"zetcmd=validate", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml", "zetusrinfo=u"});
    const LogView oAnswer =
        call({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml", "zetusrinfo=u"});
    EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
    call({"zetcmd=progress"});
    // Comparing the whole list, rather than asking whether it is empty, makes a failure print the
    // libraries that were mapped.
    EXPECT_EQ(std::vector<std::string>{}, mappedSignatureLibraries());
}

TEST_F(SignatureModuleE2ETest, SignedBundleLoadsTheModule) {
    kivo_test::TempDir oKeys("keys");
    const kivo_test::TestSigner oSigner(oKeys.path(), "signer");
    runShell("rm -rf /etc/kivo/trust.d && mkdir -m 0755 -p /etc/kivo/trust.d");
    oSigner.trustIn("/etc/kivo/trust.d");
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    oSigner.signBundle(oBundle.directory());
    const LogView oAnswer = call({"zetcmd=validate", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                                  "zetusrinfo=u", "requiresigned=true"});
    EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
    const std::vector<std::string> oMapped = mappedSignatureLibraries();
    EXPECT_NE(oMapped.end(), std::find(oMapped.begin(), oMapped.end(), "kivo-signature.so"));
    EXPECT_NE(oMapped.end(), std::find(oMapped.begin(), oMapped.end(), "libgnutls"));
}

}  // namespace
}  // namespace e2e
