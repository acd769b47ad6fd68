// libarchive and libsystemd come with the system module, loaded only by a call that extracts a
// zipped bundle or writes a record for the journal: the other calls never map them.
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"

namespace e2e {
namespace {

std::vector<std::string> mappedSystemLibraries() {
    const std::string sMaps = readFile("/proc/self/maps");
    std::vector<std::string> oMapped;
    for (const char* pszLibrary : {"kivo-system.so", "libarchive", "libsystemd"}) {
        if (sMaps.find(std::string("/") + pszLibrary) != std::string::npos) oMapped.push_back(pszLibrary);
    }
    return oMapped;
}

class SystemModuleE2ETest : public E2ETest {};

// Runs first in its own process: nothing before it needed the module.
TEST_F(SystemModuleE2ETest, PlainCallsMapNeitherAndAZippedBundleLoadsTheModule) {
    BundleBuilder oBundle = bundle("source");
    oBundle.xup("BIOS", 0).write();
    call({"zetcmd=progress"});
    EXPECT_EQ(
        0, call({"zetcmd=validate", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml", "zetusrinfo=u"})
               .status());
    EXPECT_EQ(std::vector<std::string>{}, mappedSystemLibraries());

    const std::string sZip = m_oDir.path() + "/b.zip";
    oBundle.zip(sZip);
    EXPECT_EQ(0, call({"zetcmd=validate", "bundlepackage=" + sZip, "zetusrinfo=u"}).status());
    EXPECT_EQ((std::vector<std::string>{"kivo-system.so", "libarchive", "libsystemd"}),
              mappedSystemLibraries());
}

}  // namespace
}  // namespace e2e
