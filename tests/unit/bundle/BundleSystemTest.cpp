// The SMBIOS reader and the model check on their production paths: runs inside the sandbox, where
// /dev/mem is a fixture image of a maker's server with system identifier 0x04D3 (KIVO_SANDBOX_DEVMEM).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "BundleTestSupport.h"
#include "bundle/Bundle.h"
#include "bundle/BundleDefinition.h"
#include "bundle/CSMBIOSInventory.h"
#include "xmllog/BAXMLDoc.h"

using bundle_test::LogCapture;
using bundle_test::TempDir;
using bundle_test::writeText;

namespace {

// Gives the tests a directory for their bundle files and keeps them from running outside the
// sandbox.
class SandboxMachine : public ::testing::Test {
protected:
    // A skip in SetUp also prevents the test body from running, so the host's /dev/mem is not
    // opened.
    void SetUp() override {
        if (std::getenv("KIVO_SANDBOX") == nullptr)
            GTEST_SKIP() << "reads /dev/mem: run it through tests/sandbox/run";
    }
    // bundle.xml for one model.
    std::string bundleFor(const std::string& sSystemId) {
        // The file name is fixed, so a further call replaces the previous bundle. Load one before
        // asking for the next.
        const std::string sFile = m_oDir / "bundle.xml";
        writeText(sFile, "<SoftwareBundle><Contents/><TargetSystems><Brand><Model systemID=\"" + sSystemId +
                             "\"/></Brand></TargetSystems></SoftwareBundle>");
        return sFile;
    }
    TempDir m_oDir{"sandbox-smbios"};
};

}  // namespace

TEST_F(SandboxMachine, DefaultReaderUsesTheMemoryDevice) {
    LogCapture oLog;
    CSMBIOSInventory oInventory;
    ASSERT_TRUE(oInventory.Initialize());
    EXPECT_EQ("2.8", oInventory.GetSMBIOSVersion());
    // This is the fixture's identifier 0x04D3 in decimal.
    EXPECT_EQ(1235, oInventory.GetSystemIDInteger());
    EXPECT_TRUE(oLog.contains(4, "read from |/dev/mem|"));
}

TEST_F(SandboxMachine, ModelCheckComparesWithTheMachine) {
    // No SMBIOSSources are passed, which makes the definition use the default ones, including
    // /dev/mem.
    EXPECT_TRUE(BundleDefinition(bundleFor("04D3")).validSystem());
    EXPECT_TRUE(BundleDefinition(bundleFor("0x4d3")).validSystem());
    EXPECT_FALSE(BundleDefinition(bundleFor("8C")).validSystem());
}

TEST_F(SandboxMachine, BundleForAnotherModelDoesNotApply) {
    // The returned path is not needed, since the log document leads to the same file through
    // bundlePath and bundleName below.
    bundleFor("0A1B");
    BAXMLDoc oDoc(m_oDir / "BAUpdate.xml", false);
    oDoc.bundlePath(m_oDir.path());
    oDoc.bundleName("bundle.xml");
    Bundle oBundle(oDoc, false);
    // The bundle names no operating system, so 3076 can only stem from the model: 0A1B is 2587,
    // not 1235.
    EXPECT_EQ(3076, oBundle.validate(false, nullptr));
    EXPECT_FALSE(oDoc.systemSupported());
    EXPECT_TRUE(oDoc.OSSupported());
}
