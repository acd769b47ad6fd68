/*
 * Checks BundleManifest::parse from both sides: a well-formed manifest is read back value by
 * value, and a table of defective ones must each give a null result and a fitting reason. The
 * small builders assemble the JSON text, so a table row can spoil one field and leave the rest
 * well formed. No bundle files exist on disk here, because parse judges the text alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "bundle/BundleManifest.h"

namespace {

// Has the accepted form of a SHA-256 value, 64 lower-case hexadecimal digits. It need not belong
// to a file, since parse does not compare it with one.
const std::string kHash(64, 'a');

// sFields is raw JSON placed directly before the files key, so when not empty it must end with a
// comma. Entries in sFiles need their own separating commas.
std::string manifest(const std::string& sFields, const std::string& sFiles) {
    return "{\"format\": \"kivo-bundle-manifest/1\", " + sFields + "\"files\": [" + sFiles + "]}";
}
// The size is inserted without quotes, which lets a case pass -1 and still produce valid JSON.
std::string file(const std::string& sPath, const std::string& sSize = "12",
                 const std::string& sHash = kHash) {
    return "{\"path\": \"" + sPath + "\", \"size\": " + sSize + ", \"sha256\": \"" + sHash + "\"}";
}
// Ends with a comma as manifest() needs. The identity also shows that a hyphen, a dot and a colon
// are accepted inside it.
const std::string kNamed = "\"identity\": \"acme-fw.r740:2\", \"version\": 7, ";

TEST(BundleManifestTest, ReadsTheBundleAndItsFiles) {
    VornSupport::VornString sReason;
    // The signer is handed in by the caller and does not come from the text; a signer key within
    // the JSON is refused as unknown in the table below.
    const auto pManifest =
        BundleManifest::parse(manifest(kNamed + "\"expires\": \"2027-06-30T12:00:00Z\", ",
                                       file("bundle.xml") + ", " + file("sub/NIC.BIN", "0")),
                              "CN=signer", sReason);
    ASSERT_NE(nullptr, pManifest) << sReason;
    EXPECT_EQ("acme-fw.r740:2", pManifest->identity());
    EXPECT_EQ(7u, pManifest->version());
    // The expiry is optional, so its presence is asserted before it is dereferenced. Converting it
    // back with timeText must give the same text.
    ASSERT_TRUE(pManifest->expires());
    EXPECT_EQ("2027-06-30T12:00:00Z", BundleManifest::timeText(*pManifest->expires()));
    EXPECT_EQ("CN=signer", pManifest->signer());
    ASSERT_NE(nullptr, pManifest->entry("sub/NIC.BIN"));
    // Zero is a valid size, so an empty file can be listed.
    EXPECT_EQ(0u, pManifest->entry("sub/NIC.BIN")->nSize);
    // Entries are found by the exact path as listed. Neither the bare file name nor the same path
    // with ./ in front is resolved to it.
    EXPECT_EQ(nullptr, pManifest->entry("NIC.BIN"));
    EXPECT_EQ(nullptr, pManifest->entry("./sub/NIC.BIN"));
    EXPECT_EQ(2u, pManifest->entries().size());
}

TEST(BundleManifestTest, RefusesWhatIsNotExactlyAManifest) {
    struct Case {
        const char* pszName;
        std::string sText;
        const char* pszReason;
    };
    // Some rows have the right form and the wrong value: 2027-02-30 is written like a date but no
    // such day exists, and the short hash has 63 digits instead of 64. Other rows pair a valid
    // value with the wrong type, such as the version "7" in quotes. The last row nests 100000
    // lists, a depth that must end in a reason rather than in exhausted stack.
    const Case aCases[] = {
        {"not JSON", "{\"format\": ", "not JSON"},
        {"a list", "[]", "not a JSON object"},
        {"other format",
         "{\"format\": \"kivo-bundle-manifest/2\", \"identity\": \"a\", \"version\": 1, \"files\": []}",
         "format is not"},
        {"unknown key", manifest(kNamed + "\"signer\": \"me\", ", ""), "unknown key |signer|"},
        {"no identity", manifest("\"version\": 7, ", ""), "identity must be"},
        {"identity with a slash", manifest("\"identity\": \"a/b\", \"version\": 1, ", ""),
         "identity must be"},
        {"identity starting with a dot", manifest("\"identity\": \".a\", \"version\": 1, ", ""),
         "identity must be"},
        {"negative version", manifest("\"identity\": \"a\", \"version\": -1, ", ""), "version must be"},
        {"version as text", manifest("\"identity\": \"a\", \"version\": \"7\", ", ""), "version must be"},
        {"fractional version", manifest("\"identity\": \"a\", \"version\": 1.5, ", ""), "version must be"},
        {"expiry in another form", manifest(kNamed + "\"expires\": \"2027-06-30\", ", ""), "expires must be"},
        {"expiry out of range", manifest(kNamed + "\"expires\": \"2027-02-30T00:00:00Z\", ", ""),
         "expires must be"},
        {"absolute path", manifest(kNamed, file("/etc/passwd")), "must be relative"},
        {"path leaving the bundle", manifest(kNamed, file("sub/../../x")), "must be relative"},
        {"dot part", manifest(kNamed, file("./bundle.xml")), "must be relative"},
        {"empty part", manifest(kNamed, file("sub//x")), "must be relative"},
        {"the manifest itself", manifest(kNamed, file("bundle.manifest")), "cannot be listed"},
        {"the catalog", manifest(kNamed, file("bundle.jcat")), "cannot be listed"},
        {"twice", manifest(kNamed, file("a") + "," + file("a")), "listed twice"},
        {"negative size", manifest(kNamed, file("a", "-1")), "has no size"},
        {"upper-case hash", manifest(kNamed, file("a", "1", std::string(64, 'A'))), "SHA-256"},
        {"short hash", manifest(kNamed, file("a", "1", std::string(63, 'a'))), "SHA-256"},
        {"extra key in a file",
         manifest(kNamed, "{\"path\": \"a\", \"size\": 1, \"sha256\": \"" + kHash + "\", \"mode\": 493}"),
         "each file must be"},
        {"deeply nested", std::string(100000, '[') + std::string(100000, ']'), "nested too deeply"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        VornSupport::VornString sReason;
        EXPECT_EQ(nullptr, BundleManifest::parse(oCase.sText, "", sReason));
        EXPECT_NE(std::string::npos, sReason.find("the manifest is malformed: ")) << sReason;
        // Matching the row's own reason shows that the text was refused for the defect being
        // tested and not for some other one.
        EXPECT_NE(std::string::npos, sReason.find(oCase.pszReason)) << sReason;
    }
}

}  // namespace
