#include <sys/mount.h>

#include "e2e/E2ESupport.h"
#include "support/LogCapture.h"

namespace e2e {
namespace {

class ArchiveSpaceE2ETest : public E2ETest {};

// A zipped bundle that would fill the extraction area is refused before anything is written, with
// a record telling the sizes; one that fits is applied.
TEST_F(ArchiveSpaceE2ETest, ArchiveLargerThanTheFreeSpaceIsRefused) {
    struct Case {
        const char* pszName;
        size_t nZeros;  // bytes of a member that compresses to almost nothing
        int nStatus;
    };
    const Case aCases[] = {
        {"fits", 256 * 1024, 0},
        {"bomb", 8 * 1024 * 1024, 3079},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        const std::string sName = std::string("bundle-") + oCase.pszName;
        BundleBuilder oBundle = bundle(sName);
        oBundle.xup("BIOS", 0).write();
        writeFile(oBundle.directory() + "/zeros.bin", std::string(oCase.nZeros, '\0'));
        const std::string sZip = m_oDir.path() + "/" + sName + ".zip";
        oBundle.zip(sZip);
        // A small extraction area for this call only.
        ASSERT_EQ(0, ::mount("tmpfs", "/var/tmp", "tmpfs", 0, "size=2m,mode=1777"));
        kivo_test::LogCapture oLog;
        const LogView oAnswer = call({"zetcmd=update", "bundlepackage=" + sZip, "zetusrinfo=u"});
        const bool bRefused = oLog.contains({"ExtractZipFile: refusing archive", sZip, "bytes are free"});
        const std::string sLeft = runShell("ls -A /var/tmp | grep -q .") == 0 ? "something" : "";
        ASSERT_EQ(0, ::umount("/var/tmp"));
        EXPECT_EQ(oCase.nStatus, oAnswer.status()) << oAnswer.xml();
        EXPECT_EQ(oCase.nStatus != 0, bRefused);
        EXPECT_EQ("", sLeft) << "the extraction directory goes with the update";
        EXPECT_EQ(oCase.nStatus == 0, !runs().empty());
        runShell("rm -f " + shellQuote(m_sRuns));
    }
}

}  // namespace
}  // namespace e2e
