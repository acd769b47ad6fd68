#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "bundle/RelocationDefinition.h"
#include "vornsupt/VornException.h"

using bundle_test::LogCapture;
using bundle_test::TempDir;
using bundle_test::writeText;

TEST(RelocationDefinition, WithoutFileEveryPackageLiesInTheDefaultDirectory) {
    LogCapture oLog;
    const RelocationDefinition oRelocation("", "/bundle/dir");
    for (const char* pszKey : {"R1", "", "x.rpm"})
        EXPECT_EQ("/bundle/dir", oRelocation.packageLocation(pszKey));
    EXPECT_TRUE(
        oLog.contains(9, "RelocationDefinition::RelocationDefinition: no relocation file, using default"));
    EXPECT_TRUE(oLog.startingWith("RelocationDefinition::packageLocation: searching").empty());
}

TEST(RelocationDefinition, FirstPackageWithTheKeyGivesTheDirectory) {
    TempDir oDir;
    writeText(oDir / "relocation.xml",
              "<?xml version=\"1.0\"?>\n<XUPPath>\n"
              "<Package releaseID=\"R1\" path=\"/opt/pkgs\"/>\n"
              "<!-- comments are skipped -->\n"
              "<Package releaseID=\"x.rpm\" path=\"/srv/rpms/\"/>\n"
              "<Package releaseID=\"R1\" path=\"/never/used\"/>\n"
              "<Other releaseID=\"R2\" path=\"/not/a/package\"/>\n"
              "</XUPPath>\n");
    LogCapture oLog;
    const RelocationDefinition oRelocation(oDir / "relocation.xml", "/bundle/dir");
    struct Case {
        const char* pszKey;
        const char* pszLocation;
    };
    const Case aCases[] = {
        {"R1", "/opt/pkgs"},   {"x.rpm", "/srv/rpms/"}, {"r1", "/bundle/dir"},
        {"R2", "/bundle/dir"}, {"", "/bundle/dir"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszKey);
        EXPECT_EQ(c.pszLocation, oRelocation.packageLocation(c.pszKey));
    }
    EXPECT_TRUE(oLog.contains(9, "RelocationDefinition::RelocationDefinition: loading relocation file: |" +
                                     oDir.path() + "/relocation.xml|"));
    EXPECT_TRUE(oLog.contains(9, "RelocationDefinition::packageLocation: found ID: |R1|, path: |/opt/pkgs|"));
}

TEST(RelocationDefinition, UnreadableFileMeansNoRelocation) {
    TempDir oDir;
    writeText(oDir / "relocation.xml", "<XUPPath><Package releaseID=\"R1\" path=\"/opt\"");
    for (const char* pszName : {"relocation.xml", "absent.xml"}) {
        SCOPED_TRACE(pszName);
        const RelocationDefinition oRelocation(oDir / pszName, "/bundle/dir");
        EXPECT_EQ("/bundle/dir", oRelocation.packageLocation("R1"));
    }
}

TEST(RelocationDefinition, PackageWithoutReleaseIDOrMatchWithoutPathThrows) {
    TempDir oDir;
    writeText(
        oDir / "relocation.xml",
        "<XUPPath><Package releaseID=\"R1\"/><Package path=\"/opt\"/><Package releaseID=\"R3\" path=\"/x\"/>"
        "</XUPPath>");
    const RelocationDefinition oRelocation(oDir / "relocation.xml", "/bundle/dir");
    EXPECT_THROW(oRelocation.packageLocation("R1"), VornSupport::VornException)
        << "matching entry without path";
    EXPECT_THROW(oRelocation.packageLocation("R3"), VornSupport::VornException)
        << "entry without releaseID before it";
}
