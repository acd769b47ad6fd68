/*
 * Writes small bundle.xml files into a temporary directory and checks what BundleDefinition makes
 * of them: its package keys, attribute lookups, and whether the bundle suits the operating system
 * and the machine. The text builders supply the XML, and Machine adds a fixture memory image with
 * the SMBIOSSources pointing to it, so a model check reads the fixture instead of the host.
 * Several checks go through the log, so LogCapture has to be created before the call whose
 * messages are wanted.
 */
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "bundle/BundleDefinition.h"
#include "fixtures/smbios/SMBIOSImageBuilder.h"
#include "vornsupt/VornException.h"

using bundle_test::LogCapture;
using bundle_test::TempDir;
using bundle_test::writeText;
using VornSupport::VornException;

namespace {

// Puts sTargets after Contents, directly below the root element. Nothing is escaped, so callers
// must pass text that is already valid XML.
std::string bundleXml(const std::string& sContents, const std::string& sTargets = "") {
    return "<?xml version=\"1.0\"?>\n<SoftwareBundle>\n<Contents>\n" + sContents + "</Contents>\n" +
           sTargets + "</SoftwareBundle>\n";
}

// Lists the identifiers under a single brand, unescaped and in the given order, so a test can
// place the matching one last.
std::string models(const std::vector<std::string>& oSystemIds) {
    std::string s = "<TargetSystems><Brand name=\"A\">";
    for (const std::string& sId : oSystemIds) s += "<Model systemID=\"" + sId + "\"/>";
    return s + "</Brand></TargetSystems>\n";
}

// An empty list still yields an empty TargetOSes element, which is not the same document as one
// without the element.
std::string operatingSystems(const std::vector<std::string>& oCodes) {
    std::string s = "<TargetOSes>";
    for (const std::string& sCode : oCodes) s += "<OperatingSystem osCode=\"" + sCode + "\"/>";
    return s + "</TargetOSes>\n";
}

// A machine whose memory image carries the given SMBIOS table (or none).
struct Machine {
    // Declared before oSources and kept as a member: the constructor builds its paths below this
    // directory, and the image must exist for as long as a test reads it.
    TempDir oDir{"bundledef"};
    SMBIOSSources oSources;
    explicit Machine(const smbios_fixture::MemoryImage& oImage) {
        oSources.sMemoryDevice = oDir / "mem.img";
        // This path and the next are never created, which leaves the memory image as the one
        // source that can supply a table.
        oSources.sSMBIOSDevice = oDir / "no-smbios-device";
        oSources.sDmiTablesDir = oDir / "no-dmi";
        oImage.write(oSources.sMemoryDevice);
    }
};

}  // namespace

// R1 occurs twice on purpose. The list keeps both occurrences, while a lookup by R1 answers from
// the first, giving a.exe and LWXP rather than second.exe and MSI.
TEST(BundleDefinition, ListsKeysAndAnswersFromTheFirstPackageWithTheKey) {
    TempDir oDir;
    writeText(
        oDir / "bundle.xml",
        bundleXml("<Package releaseID=\"R1\" path=\"a.exe\" packageType=\"LWXP\" installparams=\"-x 1\" "
                  "updateonly=\"TRUE\"/>\n"
                  "<!-- a comment is not a package -->\n"
                  "<Package releaseID=\"\" path=\"b.bin\"/>\n"
                  "<Package path=\"a.rpm\" packageType=\"rpm\"/>\n"
                  "<Package releaseID=\"R1\" path=\"second.exe\" packageType=\"MSI\"/>\n"
                  "<Package releaseID=\"R9\" packageType=\"gz\"/>\n"));
    // Capturing starts before construction because the "adding Package" messages are logged by the
    // constructor.
    LogCapture oLog;
    const BundleDefinition oDefinition(oDir / "bundle.xml");
    // The key is the releaseID whenever that attribute is present, even if empty, and otherwise
    // the path. So b.bin is listed as the empty key and only a.rpm is listed by its path.
    EXPECT_EQ((std::vector<std::string>{"R1", "", "a.rpm", "R1", "R9"}), oDefinition.packageList());
    EXPECT_TRUE(
        oLog.contains(4, "BundleDefinition::BundleDefinition: adding Package using releaseID attribute: R1"));
    EXPECT_TRUE(
        oLog.contains(4, "BundleDefinition::BundleDefinition: adding Package using path attribute: a.rpm"));

    struct Case {
        const char* pszKey;
        bool bHasReleaseID;
        const char* pszPath;
        const char* pszType;
        const char* pszInstParms;
        const char* pszUpdateOnly;
    };
    // The empty key finds b.bin although hasReleaseID says false for it, just as for a package
    // keyed by path. R9 has no path, and its name comes back empty instead of raising an
    // exception.
    const Case aCases[] = {
        {"R1", true, "a.exe", "LWXP", "-x 1", "TRUE"},
        {"", false, "b.bin", "", "", ""},
        {"a.rpm", false, "a.rpm", "rpm", "", ""},
        {"R9", true, "", "gz", "", ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string("key |") + c.pszKey + "|");
        EXPECT_EQ(c.bHasReleaseID, oDefinition.hasReleaseID(c.pszKey));
        EXPECT_EQ(c.pszPath, oDefinition.packageName(c.pszKey));
        EXPECT_EQ(c.pszType, oDefinition.packageType(c.pszKey));
        EXPECT_EQ(c.pszInstParms, oDefinition.pkgInstParms(c.pszKey));
        EXPECT_EQ(c.pszUpdateOnly, oDefinition.pkgUpdateOnly(c.pszKey));
    }

    // Starts with a value so that the check below proves an absent attribute clears the output as
    // well as returning false.
    std::string sValue = "stale";
    EXPECT_FALSE(oDefinition.findAttribute("a.rpm", "installparams", sValue));
    EXPECT_EQ("", sValue);
    EXPECT_TRUE(oLog.contains(4,
                              "BundleDefinition::findAttribute: node found for ID: a.rpm, attribute = "
                              "|installparams|, value = ||"));
    EXPECT_TRUE(
        oLog.contains(4, "BundleDefinition::packageType: match found for ID: R1, packageType: |LWXP|"));
    // A missing path is tolerated by packageName but leaves a message, unlike an unknown key,
    // which throws.
    EXPECT_TRUE(oLog.contains(2, "BundleDefinition::packageName: packageName NOT found for ID: R9"));
}

TEST(BundleDefinition, UnknownKeyIsAMissingPackage) {
    TempDir oDir;
    writeText(oDir / "bundle.xml", bundleXml("<Package releaseID=\"R1\" path=\"a.exe\"/>\n"));
    const BundleDefinition oDefinition(oDir / "bundle.xml");
    LogCapture oLog;
    std::string sValue;
    // Keys are compared exactly: r1 differs in case and "R1 " by a trailing blank. a.exe is the
    // path of a package that has a releaseID, so it is not a key.
    for (const char* pszKey : {"r1", "a.exe", "R1 ", "R2"}) {
        SCOPED_TRACE(pszKey);
        try {
            oDefinition.packageType(pszKey);
            // The result is irrelevant. If the call returns at all, the next line records the
            // failure that the catch block could not notice.
            ADD_FAILURE() << "no exception";
        } catch (const VornException& e) {
            EXPECT_EQ(3075, e.getCode());
            EXPECT_STREQ("BundleDefinition::findAttribute: ID not found in bundle", e.what());
        }
        EXPECT_TRUE(oLog.contains(
            1, std::string("BundleDefinition::findAttribute: package NOT found for ID: ") + pszKey));
    }
}

// Without a releaseID the constructor falls back to the path, so the exception names path. It ends
// construction, and the valid R1 entry before it is not available either.
TEST(BundleDefinition, PackageWithoutReleaseIDOrPathCannotBeListed) {
    TempDir oDir;
    writeText(oDir / "bundle.xml",
              bundleXml("<Package releaseID=\"R1\" path=\"a.exe\"/><Package packageType=\"rpm\"/>"));
    try {
        const BundleDefinition oDefinition(oDir / "bundle.xml");
        ADD_FAILURE() << "no exception";
    } catch (const VornException& e) {
        EXPECT_STREQ("BAAnyXMLDoc::getStringAttribute: attribute not present: path", e.what());
    }
}

// Neither an absent file nor a truncated one makes the constructor throw. The result lists no
// packages and no targets, and a definition without targets accepts the system it is on, so both
// validity checks return true.
TEST(BundleDefinition, MissingOrMalformedFileIsAnEmptyBundleThatApplies) {
    TempDir oDir;
    writeText(oDir / "broken.xml", "<SoftwareBundle><Contents><Package releaseID=\"R1\"");
    for (const char* pszName : {"absent.xml", "broken.xml"}) {
        SCOPED_TRACE(pszName);
        const BundleDefinition oDefinition(oDir / pszName);
        EXPECT_TRUE(oDefinition.packageList().empty());
        EXPECT_TRUE(oDefinition.validOS());
        EXPECT_TRUE(oDefinition.validSystem());
    }
}

TEST(BundleDefinition, OperatingSystemMatchesWhenACodeContainsLIN) {
    struct Case {
        std::vector<std::string> oCodes;
        bool bValid;
    };
    // The match is a case-sensitive substring search: LIN64 and XLIN contain LIN, while lin and
    // Lin do not. One matching code among several is enough, as in WIN with LIN64, and a bundle
    // that names no system applies.
    const Case aCases[] = {
        {{"LIN"}, true},  {{"LIN64"}, true}, {{"XLIN"}, true},         {{"lin"}, false},
        {{"WIN"}, false}, {{"Lin"}, false},  {{"WIN", "LIN64"}, true}, {{}, true},
    };
    for (const Case& c : aCases) {
        std::string sCodes;
        for (const std::string& s : c.oCodes) sCodes += s + " ";
        SCOPED_TRACE("osCodes: " + sCodes);
        TempDir oDir;
        // For the row without codes the element is left out entirely, so that row tests a bundle
        // with no operating system list.
        writeText(oDir / "bundle.xml", bundleXml("", c.oCodes.empty() ? "" : operatingSystems(c.oCodes)));
        EXPECT_EQ(c.bValid, BundleDefinition(oDir / "bundle.xml").validOS());
    }

    // An entry without osCode raises an exception instead of counting as a code that does not
    // match.
    TempDir oDir;
    writeText(oDir / "bundle.xml", bundleXml("", "<TargetOSes><OperatingSystem/></TargetOSes>"));
    EXPECT_THROW(BundleDefinition(oDir / "bundle.xml").validOS(), VornException);
}

TEST(BundleDefinition, ModelMatchesSystemIdentifierReadAsHexadecimal) {
    using namespace smbios_fixture;
    // The images are named variables because the table stores pointers to them, and the log check
    // below recognises the image by its address.
    const MemoryImage oVorn1235 = namedImage("vorn-word-id");
    const MemoryImage oOtherMaker = namedImage("other-maker");
    const MemoryImage oNoTable;
    struct Case {
        const char* pszMachine;
        const MemoryImage* pImage;
        std::vector<std::string> oSystemIds;
        bool bValid;
    };
    // Identifiers are read as hexadecimal: 04D3 is 4*256 + 13*16 + 3 = 1235. Case, leading blanks,
    // a 0x prefix and trailing text such as zz do not matter. "1235" becomes 0x1235 = 4661 and
    // fails. Text without leading digits reads as 0, which matches the machine of another maker
    // and the one without a table, since both count as identifier 0.
    const Case aCases[] = {
        {"1235", &oVorn1235, {"04D3"}, true},
        {"1235", &oVorn1235, {"4d3"}, true},
        {"1235", &oVorn1235, {"0x04D3"}, true},
        {"1235", &oVorn1235, {"  0X4d3"}, true},
        {"1235", &oVorn1235, {"04D3zz"}, true},
        {"1235", &oVorn1235, {"4D4", "0100", "04d3"}, true},
        {"1235", &oVorn1235, {"1235"}, false},
        {"1235", &oVorn1235, {"0"}, false},
        {"another maker's", &oOtherMaker, {"8C"}, false},
        {"another maker's", &oOtherMaker, {"0"}, true},
        {"another maker's", &oOtherMaker, {"no digits"}, true},
        {"without table", &oNoTable, {""}, true},
        {"without table", &oNoTable, {"1"}, false},
    };
    for (const Case& c : aCases) {
        std::string sIds;
        for (const std::string& s : c.oSystemIds) sIds += "|" + s + "| ";
        SCOPED_TRACE(std::string("machine ") + c.pszMachine + ", systemIDs " + sIds);
        // Each row gets its own machine and directory, so no image or bundle.xml is left over from
        // the row before.
        Machine oMachine(*c.pImage);
        writeText(oMachine.oDir / "bundle.xml", bundleXml("", models(c.oSystemIds)));
        LogCapture oLog;
        EXPECT_EQ(c.bValid, BundleDefinition(oMachine.oDir / "bundle.xml", oMachine.oSources).validSystem());
        // The message carries the identifier and version of this one image, so the other rows
        // check the result alone.
        if (c.pImage == &oVorn1235) {
            EXPECT_TRUE(oLog.contains(
                9, "BundleDefinition::validSystem: system id=1235 (0x4D3) - SMBIOS version - 2.8"));
        }
    }
}

// The image here is readable and would yield an identifier, so the absence of reader messages
// shows that validSystem decided from the empty model list alone.
TEST(BundleDefinition, BundleWithoutModelsNeverReadsTheMachine) {
    Machine oMachine{smbios_fixture::namedImage("vorn-word-id")};
    writeText(oMachine.oDir / "bundle.xml",
              bundleXml("<Package path=\"a.exe\"/>", operatingSystems({"LIN"})));
    LogCapture oLog;
    EXPECT_TRUE(BundleDefinition(oMachine.oDir / "bundle.xml", oMachine.oSources).validSystem());
    EXPECT_TRUE(oLog.startingWith("CSMBIOSInventory::").empty());
    EXPECT_TRUE(oLog.contains(
        9, "BundleDefinition::validSystem: no systems defined in bundle, assuming system is valid"));
}

TEST(BundleDefinition, ModelWithoutSystemIDThrows) {
    TempDir oDir;
    writeText(oDir / "bundle.xml", bundleXml("", "<TargetSystems><Brand><Model/></Brand></TargetSystems>"));
    // Points each source at a path that does not exist, so the outcome does not depend on the
    // host. The exception comes from the absent attribute, not from a failed comparison.
    SMBIOSSources oNowhere;
    oNowhere.sMemoryDevice = oDir / "none";
    oNowhere.sSMBIOSDevice = oDir / "none";
    oNowhere.sDmiTablesDir = oDir / "none";
    EXPECT_THROW(BundleDefinition(oDir / "bundle.xml", oNowhere).validSystem(), VornException);
}
