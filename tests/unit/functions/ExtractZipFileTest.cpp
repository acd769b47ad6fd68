#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "functions/ExtractZipFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "unit/functions/TestFiles.h"

namespace {

class ExtractZipFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sSource = m_oDir.path() + "/source";
        ASSERT_EQ(0, runShell("mkdir -p " + shellQuote(m_sSource + "/sub dir")));
        writeFile(m_sSource + "/bundle.xml", "<Bundle/>\n");
        writeFile(m_sSource + "/sub dir/pkg.bin", "#!/bin/sh\nexit 0\n", 0755);
    }

    // Zips the given members of the source directory into sArchive (zip run in that directory).
    void zipMembers(const std::string& sArchive, const std::string& sMembers,
                    const std::string& sOptions = "") {
        ASSERT_EQ(0, runShell("cd " + shellQuote(m_sSource) + " && zip -q -r " + sOptions + " " +
                              shellQuote(sArchive) + " " + sMembers));
    }

    kivo_test::TempDir m_oDir{"unzip"};
    std::string m_sSource;
};

TEST_F(ExtractZipFileTest, ExtractsArchiveWithBlankInPathIntoNewDirectory) {
    const std::string sArchive = m_oDir.path() + "/Update Set 1.zip";
    zipMembers(sArchive, "bundle.xml 'sub dir'");
    const std::string sTarget = m_oDir.path() + "/not yet there";
    ASSERT_TRUE(ExtractZipFile(sArchive.c_str(), sTarget.c_str()));
    EXPECT_EQ("<Bundle/>\n", readFile(sTarget + "/bundle.xml"));
    EXPECT_EQ("#!/bin/sh\nexit 0\n", readFile(sTarget + "/sub dir/pkg.bin"));
}

TEST_F(ExtractZipFileTest, BackslashesInPathsCountAsSlashes) {
    const std::string sArchive = m_oDir.path() + "/b.zip";
    zipMembers(sArchive, "bundle.xml");
    std::string sWindowsArchive = sArchive;
    sWindowsArchive.replace(sWindowsArchive.rfind('/'), 1, "\\");
    const std::string sTarget = m_oDir.path() + "\\out";
    ASSERT_TRUE(ExtractZipFile(sWindowsArchive.c_str(), sTarget.c_str()));
    EXPECT_TRUE(pathExists(m_oDir.path() + "/out/bundle.xml"));
}

TEST_F(ExtractZipFileTest, FailuresGiveFalse) {
    const std::string sArchive = m_oDir.path() + "/ok.zip";
    zipMembers(sArchive, "bundle.xml");
    const std::string sNotZip = m_oDir.path() + "/not.zip";
    writeFile(sNotZip, "this is not an archive");
    const std::string sTarget = m_oDir.path() + "/out";
    const std::string sDirectory = m_oDir.path() + "/a directory.zip";
    ASSERT_EQ(0, runShell("mkdir " + shellQuote(sDirectory)));
    const std::string sTruncated = m_oDir.path() + "/truncated.zip";
    writeFile(sTruncated, readFile(sArchive).substr(0, 40));
    struct Case {
        const char* pszName;
        std::string sArchive;
    };
    const Case aCases[] = {
        {"archive missing", m_oDir.path() + "/missing.zip"},
        {"not an archive", sNotZip},
        {"a directory", sDirectory},
        {"truncated", sTruncated},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        EXPECT_FALSE(ExtractZipFile(oCase.sArchive.c_str(), sTarget.c_str()));
    }
    EXPECT_FALSE(pathExists(sTarget + "/bundle.xml"));
}

// Archives whose members would land outside the extraction directory are refused before anything
// is written, with a record naming the member.
TEST_F(ExtractZipFileTest, RefusesMembersThatEscapeTheDirectory) {
    const char* const aHostile[] = {
        "/tmp/kivo-zip-evil1", "../../escape",  "ok/../../escape",
        "..\\..\\escape2",     "\\abs\\escape", "ok/x/../..",
    };
    char cMarker = 'M';
    ASSERT_EQ(0, runShell("mkdir -p " + shellQuote(m_oDir.path() + "/deep/a/b")));
    for (const std::string sHostile : aHostile) {
        SCOPED_TRACE(sHostile);
        // A harmless member name of the same length, patched into the hostile one.
        const std::string sMarker(sHostile.size(), cMarker++);
        writeFile(m_sSource + "/" + sMarker, "escaped\n");
        const std::string sArchive = m_oDir.path() + "/" + sMarker + ".zip";
        zipMembers(sArchive, "bundle.xml " + sMarker);
        patchBytes(sArchive, sMarker, sHostile);
        const std::string sTarget = m_oDir.path() + "/deep/a/b/out-" + sMarker;
        kivo_test::LogCapture oLog;
        EXPECT_FALSE(ExtractZipFile(sArchive.c_str(), sTarget.c_str()));
        // The reader shows names with backslashes as separators with slashes.
        std::string sShown = sHostile;
        std::replace(sShown.begin(), sShown.end(), '\\', '/');
        EXPECT_TRUE(oLog.contains({"ExtractZipFile", "refusing", sShown}));
        EXPECT_FALSE(pathExists(sTarget + "/bundle.xml"));
    }
    EXPECT_FALSE(pathExists("/tmp/kivo-zip-evil1"));
    EXPECT_FALSE(pathExists(m_oDir.path() + "/deep/a/escape"));
    EXPECT_FALSE(pathExists(m_oDir.path() + "/deep/escape2"));
}

// Links and special files are never made: a Unix member with such a mode refuses the archive.
// Other systems' attributes are not read as a Unix mode, and the reader shows a fifo as a plain
// file: such a member becomes a plain file.
TEST_F(ExtractZipFileTest, NeverMakesLinksOrSpecialFiles) {
    ASSERT_EQ(0, ::symlink("/etc", (m_sSource + "/etc link").c_str()));
    struct Case {
        const char* pszName;
        char cMadeBy;            // high byte of "version made by" in the central directory
        unsigned nMode;          // Unix mode put into the link member's attributes; 0 keeps the link's
        const char* pszRefusal;  // the record's reason, or null when the archive is extracted
    };
    const Case aCases[] = {
        {"Unix link", '\x03', 0, "member is a symbolic link"},
        {"character device", '\x03', 020644, "member is a device or other special file"},
        {"block device", '\x03', 060644, "member is a device or other special file"},
        {"fifo, read as a plain file", '\x03', 010644, nullptr},
        {"VMS link", '\x02', 0, nullptr},
        {"BeOS link", '\x10', 0, nullptr},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        const std::string sArchive = m_oDir.path() + "/" + oCase.pszName + ".zip";
        zipMembers(sArchive, "bundle.xml 'etc link'", "--symlinks");
        std::string sData = readFile(sArchive);
        const std::string sCentral("PK\x01\x02", 4);
        for (size_t n = sData.find(sCentral); n != std::string::npos; n = sData.find(sCentral, n + 4)) {
            sData[n + 5] = oCase.cMadeBy;
            const size_t nNameLength = static_cast<unsigned char>(sData[n + 28]);
            if (oCase.nMode != 0 && sData.compare(n + 46, nNameLength, "etc link") == 0) {
                sData[n + 40] = static_cast<char>(oCase.nMode & 0xff);
                sData[n + 41] = static_cast<char>(oCase.nMode >> 8);
            }
        }
        writeFile(sArchive, sData);
        const std::string sTarget = m_oDir.path() + "/out-" + oCase.pszName;
        kivo_test::LogCapture oLog;
        EXPECT_EQ(oCase.pszRefusal == nullptr, ExtractZipFile(sArchive.c_str(), sTarget.c_str()));
        struct stat oStat;
        if (oCase.pszRefusal != nullptr) {
            EXPECT_TRUE(oLog.contains({"refusing", oCase.pszRefusal, "etc link"}));
            EXPECT_FALSE(pathExists(sTarget + "/etc link"));
            EXPECT_FALSE(pathExists(sTarget + "/bundle.xml"));
        } else {
            ASSERT_EQ(0, ::lstat((sTarget + "/etc link").c_str(), &oStat));
            EXPECT_TRUE(S_ISREG(oStat.st_mode));
            EXPECT_EQ("/etc", readFile(sTarget + "/etc link"));
        }
    }
}

// unzip reads the archive argument as a pattern and tries ".zip" and ".ZIP" after a missing name:
// only the archive named is ever extracted.
TEST_F(ExtractZipFileTest, ExtractsOnlyTheArchiveNamed) {
    writeFile(m_sSource + "/decoy.txt", "decoy\n");
    struct Case {
        const char* pszNamed;  // the archive asked for; holds bundle.xml, or is missing when empty below
        const char* pszDecoy;  // another archive that the name would also match
        bool bNamedExists;
    };
    const Case aCases[] = {
        {"set[1].zip", "set1.zip", true}, {"set*.zip", "set-other.zip", true}, {"set?.zip", "setA.zip", true},
        {"gone", "gone.zip", false},      {"gone2", "gone2.ZIP", false},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszNamed);
        const std::string sNamed = m_oDir.path() + "/" + oCase.pszNamed;
        if (oCase.bNamedExists) zipMembers(sNamed, "bundle.xml");
        zipMembers(m_oDir.path() + "/" + oCase.pszDecoy, "decoy.txt");
        const std::string sTarget = m_oDir.path() + "/out-" + oCase.pszDecoy;
        EXPECT_EQ(oCase.bNamedExists, ExtractZipFile(sNamed.c_str(), sTarget.c_str()));
        EXPECT_EQ(oCase.bNamedExists, pathExists(sTarget + "/bundle.xml"));
        EXPECT_FALSE(pathExists(sTarget + "/decoy.txt"));
    }
}

// A member that inflates to more than its header declares is not written on: the sizes checked
// against the free space are the sizes written.
TEST_F(ExtractZipFileTest, StopsAtMemberLargerThanDeclared) {
    writeFile(m_sSource + "/zeros", std::string(65536, '\0'));
    const std::string sArchive = m_oDir.path() + "/lying.zip";
    zipMembers(sArchive, "zeros");
    std::string sData = readFile(sArchive);
    const auto patchSize = [&sData](const std::string& sSignature, size_t nOffset) {
        const size_t n = sData.find(sSignature);
        ASSERT_NE(std::string::npos, n);
        sData.replace(n + nOffset, 4, std::string("\x64\0\0\0", 4));  // 100 bytes
    };
    patchSize(std::string("PK\x03\x04", 4), 22);
    patchSize(std::string("PK\x01\x02", 4), 24);
    writeFile(sArchive, sData);
    const std::string sTarget = m_oDir.path() + "/out";
    kivo_test::LogCapture oLog;
    EXPECT_FALSE(ExtractZipFile(sArchive.c_str(), sTarget.c_str()));
    EXPECT_TRUE(oLog.contains({"ExtractZipFile", "zeros"}));
    EXPECT_GE(100u, readFile(sTarget + "/zeros").size());
}

TEST_F(ExtractZipFileTest, DotsInsideNamesAreFine) {
    writeFile(m_sSource + "/a..b", "x");
    writeFile(m_sSource + "/..hidden", "y");
    const std::string sArchive = m_oDir.path() + "/dots.zip";
    zipMembers(sArchive, "a..b ..hidden");
    const std::string sTarget = m_oDir.path() + "/out";
    ASSERT_TRUE(ExtractZipFile(sArchive.c_str(), sTarget.c_str()));
    EXPECT_EQ("x", readFile(sTarget + "/a..b"));
    EXPECT_EQ("y", readFile(sTarget + "/..hidden"));
}

}  // namespace
