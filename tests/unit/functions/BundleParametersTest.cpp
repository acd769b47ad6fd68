#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "functions/BundleApplicatorBase.h"
#include "support/TempDir.h"
#include "unit/functions/SandboxGuard.h"
#include "unit/functions/TestFiles.h"
#include "unit/functions/TestProperties.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"

using VornSupport::VornException;
using VornSupport::VornPropertyNotFound;
using Properties = VornSupport::VornProperties<std::string>;

namespace {

// The code of the VornException that processBundleParameters raises; -1 when none.
int failureCode(const Properties& oProps, std::string* pMessage = nullptr) {
    BundleApplicatorBase oApplicator;
    BAXMLDoc oDoc;
    try {
        oApplicator.processBundleParameters(oProps, oDoc);
    } catch (const VornException& oError) {
        if (pMessage != nullptr) *pMessage = oError.what();
        return oError.getCode();
    }
    return -1;
}

// The extraction directories now in /var/tmp.
std::vector<std::string> extractionDirectories() {
    std::vector<std::string> oDirs;
    for (const auto& oEntry : std::filesystem::directory_iterator("/var/tmp")) {
        if (oEntry.path().filename().string().compare(0, 3, "zip") == 0)
            oDirs.push_back(oEntry.path().string());
    }
    return oDirs;
}

class BundleParametersTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sBundle = m_oDir.path() + "/bundle dir";
        ASSERT_EQ(0, runShell("mkdir -p " + shellQuote(m_sBundle)));
        writeFile(m_sBundle + "/bundle.xml", "<SoftwareBundle/>");
    }
    kivo_test::TempDir m_oDir{"params"};
    std::string m_sBundle;
};

TEST_F(BundleParametersTest, DirectoryFormResolvesBundleAndDefaultRelocation) {
    BundleApplicatorBase oApplicator;
    BAXMLDoc oDoc;
    oApplicator.processBundleParameters(
        props({"bundlepath=" + m_sBundle, "bundle=bundle.xml", "zetusrinfo=admin@host", "installparams=-x"}),
        oDoc);
    EXPECT_EQ(m_sBundle + "/", oDoc.bundlePath());
    EXPECT_EQ("bundle.xml", oDoc.bundleName());
    EXPECT_EQ("admin@host", oDoc.UserInfo());
    EXPECT_EQ("", oDoc.relocationFile()) << "stored only when it exists";
    EXPECT_EQ("", oDoc.installParams()) << "ignored in the directory form";
    EXPECT_EQ("", oDoc.bundlePackage());

    writeFile(m_sBundle + "/relocation.xml", "<XUPPath/>");
    BAXMLDoc oSecond;
    oApplicator.processBundleParameters(
        props({"bundlepath=" + m_sBundle + "/", "bundle=bundle.xml", "zetusrinfo=u"}), oSecond);
    EXPECT_EQ(m_sBundle + "/relocation.xml", oSecond.relocationFile());
}

TEST_F(BundleParametersTest, RelocationNamedRelativeToTheBundleOrAbsolute) {
    writeFile(m_sBundle + "/reloc2.xml", "<XUPPath/>");
    const std::string sElsewhere = m_oDir.path() + "/elsewhere.xml";
    writeFile(sElsewhere, "<XUPPath/>");
    struct Case {
        std::string sRelocation;
        std::string sStored;
    };
    const Case aCases[] = {
        {"reloc2.xml", m_sBundle + "/reloc2.xml"},
        {sElsewhere, sElsewhere},
        {"missing.xml", ""},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.sRelocation);
        BundleApplicatorBase oApplicator;
        BAXMLDoc oDoc;
        oApplicator.processBundleParameters(props({"bundlepath=" + m_sBundle, "bundle=bundle.xml",
                                                   "zetusrinfo=u", "relocation=" + oCase.sRelocation}),
                                            oDoc);
        EXPECT_EQ(oCase.sStored, oDoc.relocationFile());
    }
}

TEST_F(BundleParametersTest, MissingParametersAndFilesFail) {
    const std::string sZip = m_oDir.path() + "/b.zip";
    struct Case {
        const char* pszName;
        std::vector<std::string> oParams;
        int nCode;
        std::string sMessage;
    };
    const Case aCases[] = {
        {"no bundle", {"bundlepath=" + m_sBundle, "zetusrinfo=u"}, 0, "bundle"},
        {"no zetusrinfo", {"bundlepath=" + m_sBundle, "bundle=bundle.xml"}, 0, "zetusrinfo"},
        {"no bundlepackage", {"zetusrinfo=u"}, 0, "bundlepackage"},
        {"definition missing",
         {"bundlepath=" + m_sBundle, "bundle=other.xml", "zetusrinfo=u"},
         3081,
         "BundleApplicatorBase::processBaseParameters: no bundle.xml exception\n"},
        {"bundle directory missing",
         {"bundlepath=" + m_oDir.path() + "/gone", "bundle=bundle.xml", "zetusrinfo=u"},
         0,
         "getAbsolutePath: Invalid path"},
        {"archive directory missing",
         {"bundlepackage=" + m_oDir.path() + "/gone/b.zip", "zetusrinfo=u"},
         0,
         "getAbsolutePath: Invalid path"},
        {"archive missing",
         {"bundlepackage=" + sZip, "zetusrinfo=u"},
         0,
         "BundleApplicatorBase::processBaseParameters: extraction failed: " + sZip},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        std::string sMessage;
        EXPECT_EQ(oCase.nCode, failureCode(props(oCase.oParams), &sMessage));
        EXPECT_EQ(oCase.sMessage, sMessage);
    }
}

class ZippedBundleTest : public BundleParametersTest {
protected:
    void SetUp() override {
        KIVO_REQUIRE_SANDBOX();
        BundleParametersTest::SetUp();
        writeFile(m_sBundle + "/pkg.bin", "#!/bin/sh\nexit 0\n", 0755);
        m_sZip = m_oDir.path() + "/Update Set.zip";
        ASSERT_EQ(0, runShell("cd " + shellQuote(m_sBundle) + " && zip -q " + shellQuote(m_sZip) +
                              " bundle.xml pkg.bin"));
    }
    std::string m_sZip;
};

TEST_F(ZippedBundleTest, ArchiveIsExtractedIntoFreshPrivateDirectory) {
    BundleApplicatorBase oApplicator;
    BAXMLDoc oDoc;
    oApplicator.processBundleParameters(
        props({"bundlepackage=" + m_sZip, "zetusrinfo=u", "installparams=a,b", "clearpackage=TRUE"}), oDoc);
    const std::string sDir = oDoc.bundlePath();
    EXPECT_EQ(0u, sDir.find("/var/tmp/zip")) << sDir;
    EXPECT_EQ(std::string("/var/tmp/zip").size() + 6, sDir.size());
    struct stat oStat;
    ASSERT_EQ(0, ::stat(sDir.c_str(), &oStat));
    EXPECT_EQ(0700u, oStat.st_mode & 0777);
    EXPECT_TRUE(pathExists(sDir + "/bundle.xml"));
    EXPECT_TRUE(pathExists(sDir + "/pkg.bin"));
    EXPECT_EQ(m_sZip, oDoc.bundlePackage());
    EXPECT_EQ("a,b", oDoc.installParams());
    EXPECT_EQ("u", oDoc.UserInfo());
    EXPECT_EQ("", oDoc.bundleName());
    EXPECT_TRUE(pathExists(m_sZip)) << "clearpackage is exactly \"true\"";
    oDoc.removeTempFiles();
    EXPECT_FALSE(pathExists(sDir));
}

TEST_F(ZippedBundleTest, ClearPackageTrueDeletesTheArchive) {
    BundleApplicatorBase oApplicator;
    BAXMLDoc oDoc;
    oApplicator.processBundleParameters(
        props({"bundlepackage=" + m_sZip, "zetusrinfo=u", "clearpackage=true"}), oDoc);
    EXPECT_FALSE(pathExists(m_sZip));
    oDoc.removeTempFiles();
}

TEST_F(ZippedBundleTest, ClearPackageKeepsAFileThatIsNoArchive) {
    const std::string sText = m_oDir.path() + "/notes.txt";
    writeFile(sText, "not an archive\n");
    EXPECT_EQ(0, failureCode(props({"bundlepackage=" + sText, "zetusrinfo=u", "clearpackage=true"})));
    EXPECT_EQ("not an archive\n", readFile(sText));
}

TEST_F(ZippedBundleTest, ArchiveWithoutDefinitionFailsAfterExtraction) {
    const std::string sZip = m_oDir.path() + "/nodef.zip";
    ASSERT_EQ(0, runShell("cd " + shellQuote(m_sBundle) + " && zip -q " + shellQuote(sZip) + " pkg.bin"));
    BundleApplicatorBase oApplicator;
    BAXMLDoc oDoc;
    try {
        oApplicator.processBundleParameters(props({"bundlepackage=" + sZip, "zetusrinfo=u"}), oDoc);
        ADD_FAILURE() << "no exception";
    } catch (const VornException& oError) {
        EXPECT_EQ(3081, oError.getCode());
    }
    EXPECT_TRUE(pathExists(oDoc.bundlePath() + "/pkg.bin"));
    oDoc.removeTempFiles();
}

TEST_F(ZippedBundleTest, RefusedArchiveIsAnExtractionFailure) {
    ASSERT_EQ(0, ::symlink("/etc", (m_sBundle + "/link").c_str()));
    const std::string sZip = m_oDir.path() + "/link.zip";
    ASSERT_EQ(0, runShell("cd " + shellQuote(m_sBundle) + " && zip -q --symlinks " + shellQuote(sZip) +
                          " bundle.xml link"));
    std::string sMessage;
    EXPECT_EQ(0,
              failureCode(props({"bundlepackage=" + sZip, "zetusrinfo=u", "clearpackage=true"}), &sMessage));
    EXPECT_EQ("BundleApplicatorBase::processBaseParameters: extraction failed: " + sZip, sMessage);
    EXPECT_TRUE(pathExists(sZip)) << "clearpackage deletes only an archive that was extracted";
    for (const std::string& sDir : extractionDirectories())
        EXPECT_FALSE(pathExists(sDir + "/bundle.xml")) << sDir;
}

}  // namespace
