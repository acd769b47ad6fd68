#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "package/BundlePackageGZ.h"
#include "unit/package/PackageTestSupport.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"

using kivotest::Entry;
using kivotest::exists;
using kivotest::readFile;
using kivotest::readRecord;
using kivotest::recordingScript;
using kivotest::runTool;
using kivotest::savedEntries;
using kivotest::TempDir;
using kivotest::writeFile;

namespace {

class BundlePackageGZTest : public ::testing::Test {
protected:
    BundlePackageGZTest() {
        kivotest::freshLog(m_oDoc, m_sXupLog);
        setenv("KIVO_TEST_RECORD", m_sRecord.c_str(), 1);
    }
    ~BundlePackageGZTest() override { unsetenv("KIVO_TEST_RECORD"); }

    // A gzip tarball at sArchive holding a payload file and, unless nExitCode is kNoSetup, a
    // setup.sh that records its arguments and exits with nExitCode.
    static constexpr int kNoSetup = 1000;
    void tarball(const std::string& sArchive, int nExitCode) {
        const std::string sSource = m_oDir / ("src" + std::to_string(++m_nSources));
        ASSERT_EQ(mkdir(sSource.c_str(), 0755), 0);
        writeFile(sSource + "/payload.txt", "payload\n");
        std::vector<std::string> oArgs{"tar", "-czf", sArchive, "-C", sSource, "payload.txt"};
        if (nExitCode != kNoSetup) {
            writeFile(sSource + "/setup.sh", recordingScript(nExitCode, "setup says hello"), 0755);
            oArgs.push_back("setup.sh");
        }
        ASSERT_EQ(runTool(oArgs), 0);
    }

    // The extraction directories next to the archives in sFolder.
    static std::vector<std::string> extractionDirectories(const std::string& sFolder) {
        std::vector<std::string> oNames;
        DIR* pDir = opendir(sFolder.c_str());
        for (dirent* p = pDir != nullptr ? readdir(pDir) : nullptr; p != nullptr; p = readdir(pDir)) {
            if (std::string(p->d_name).compare(0, 3, "tgz") == 0) oNames.push_back(p->d_name);
        }
        if (pDir != nullptr) closedir(pDir);
        return oNames;
    }

    TempDir m_oDir;
    std::string m_sLogFile = m_oDir / "BAUpdate.xml";
    std::string m_sXupLog = m_oDir / "XUP.log";
    std::string m_sRecord = m_oDir / "record";
    BAXMLDoc m_oDoc{m_sLogFile, false};
    int m_nSources = 0;
};

TEST_F(BundlePackageGZTest, SetupExitCodeBecomesThePackageResult) {
    struct Case {
        int nExitCode;
        int nStatus;
        int nExpected;
    } aCases[] = {{0, 0, 0},      {50, 0, 0},   {3, 3, 0},    {21, 21, 3088}, {22, 22, 3088},
                  {23, 23, 3088}, {2, 1, 3072}, {1, 1, 3072}, {4, 1, 3072},   {-SIGKILL, 1, 3072}};
    for (const Case& c : aCases) {
        SCOPED_TRACE("setup.sh exit code " + std::to_string(c.nExitCode));
        const std::string sArchive = m_oDir / ("tools" + std::to_string(m_nSources) + ".tgz");
        tarball(sArchive, c.nExitCode);
        BundlePackageGZ oPackage(m_oDoc, "R1", sArchive, "APAC", "", eNotSpecified);
        bool bAlreadyCompleted = true;
        EXPECT_EQ(oPackage.execute(bAlreadyCompleted), c.nExpected);
        EXPECT_FALSE(bAlreadyCompleted);
        EXPECT_EQ(oPackage.getStatus(), c.nStatus);
        const Entry oEntry = savedEntries(m_sLogFile).back();
        EXPECT_EQ(oEntry.sState, "complete");
        EXPECT_EQ(oEntry.sCode, std::to_string(c.nStatus));
        ASSERT_EQ(oEntry.oLogs.size(), 1u);
        // The script's two streams; tar's output is not kept after a good extraction.
        EXPECT_EQ(oEntry.oLogs[0].sText, "setup says hello\npackage error output");
        EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, std::to_string(c.nExitCode < 0 ? -1 : c.nExitCode));
        EXPECT_FALSE(exists(m_sXupLog));
    }
}

TEST_F(BundlePackageGZTest, SwitchesAndParametersReachSetupAsSeparateArguments) {
    struct Case {
        const char* pszPackageParameters;
        const char* pszBundleParameters;
        baTristateBool ePackageUpdateOnly;
        bool bBundleUpdateOnly;
        std::vector<std::string> oArguments;
    } aCases[] = {
        {"", "", eNotSpecified, false, {"-a", "-x"}},
        {"", "", eTrue, false, {"-a", "-u"}},
        {"", "", eNotSpecified, true, {"-a", "-u"}},
        {"", "", eFalse, true, {"-a", "-x"}},
        {"p1 p2", "b1,b2", eNotSpecified, false, {"-a", "p1", "p2"}},
        {"p1  p2", "", eTrue, false, {"-a", "-u", "p1", "", "p2"}},
        {"", "b1,b2", eNotSpecified, false, {"-a", "b1", "b2"}},
        {"", "b1,b2", eTrue, false, {"-a", "-u", "b1", "b2"}},
    };
    for (const Case& c : aCases) {
        std::string sTrace;
        for (const std::string& s : c.oArguments) sTrace += "[" + s + "]";
        SCOPED_TRACE(sTrace);
        m_oDoc.installParams(c.pszBundleParameters);
        m_oDoc.updateonly(c.bBundleUpdateOnly);
        const std::string sArchive = m_oDir / "tools.tgz";
        tarball(sArchive, 0);
        BundlePackageGZ oPackage(m_oDoc, "R1", sArchive, "APAC", c.pszPackageParameters,
                                 c.ePackageUpdateOnly);
        bool bAlreadyCompleted = true;
        EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 0);
        const kivotest::Recorded oRecord = readRecord(m_sRecord);
        EXPECT_EQ(oRecord.oArguments, c.oArguments);
        // The command line recorded is the script's path and the same words.
        std::string sTail;
        for (const std::string& s : c.oArguments) sTail += " " + s;
        const std::string sCommand = savedEntries(m_sLogFile).back().sCommand;
        EXPECT_EQ(sCommand, oRecord.sArgZero + sTail);
        EXPECT_EQ(sCommand.compare(0, m_oDir.path().size() + 4, m_oDir.path() + "/tgz"), 0) << sCommand;
    }
}

TEST_F(BundlePackageGZTest, ExtractsNextToArchiveWithoutMovingTheCallersDirectory) {
    char szBefore[4096];
    ASSERT_NE(getcwd(szBefore, sizeof szBefore), nullptr);
    const std::string sFolder = m_oDir / "Update Set 1";
    ASSERT_EQ(mkdir(sFolder.c_str(), 0755), 0);
    const std::string sArchive = sFolder + "/mgmt tools 3.1.tgz";
    tarball(sArchive, 0);
    // The real tar behind a wrapper that notes its own and its caller's working directory.
    const std::string sBin = m_oDir / "bin";
    ASSERT_EQ(mkdir(sBin.c_str(), 0755), 0);
    writeFile(sBin + "/tar",
              "#!/bin/sh\n{ pwd; readlink /proc/$PPID/cwd; } > \"$KIVO_TEST_RECORD.tar\"\nexec /usr/bin/tar "
              "\"$@\"\n",
              0755);
    const std::string sPath = getenv("PATH");
    setenv("PATH", (sBin + ":" + sPath).c_str(), 1);
    BundlePackageGZ oPackage(m_oDoc, "R1", sArchive, "APAC", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    const int nResult = oPackage.execute(bAlreadyCompleted);
    setenv("PATH", sPath.c_str(), 1);
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(readFile(m_sRecord + ".tar"), sFolder + "\n" + szBefore + "\n");

    const std::vector<std::string> oDirs = extractionDirectories(sFolder);
    ASSERT_EQ(oDirs.size(), 1u);
    EXPECT_EQ(oDirs[0].size(), 9u);
    EXPECT_TRUE(exists(sFolder + "/" + oDirs[0] + "/payload.txt"));
    const kivotest::Recorded oRecord = readRecord(m_sRecord);
    EXPECT_EQ(oRecord.sArgZero, sFolder + "/" + oDirs[0] + "/setup.sh");
    // setup.sh runs where the caller is.
    EXPECT_EQ(oRecord.sDirectory, szBefore);
    char szAfter[4096];
    ASSERT_NE(getcwd(szAfter, sizeof szAfter), nullptr);
    EXPECT_STREQ(szAfter, szBefore);
}

TEST_F(BundlePackageGZTest, ArchiveWithoutSetupFails) {
    const std::string sArchive = m_oDir / "nosetup.tgz";
    tarball(sArchive, kNoSetup);
    BundlePackageGZ oPackage(m_oDoc, "R1", sArchive, "APAC", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 3072);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sCode, "1");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sText, "Could not find setup.sh in extracted archive.");
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "2");
}

TEST_F(BundlePackageGZTest, CorruptedArchiveFailsAndKeepsTarOutput) {
    const std::string sArchive = m_oDir / "corrupt.tgz";
    tarball(sArchive, 0);
    std::string sBytes = readFile(sArchive);
    for (size_t i = 20; i < sBytes.size(); i += 7) sBytes[i] = static_cast<char>(sBytes[i] ^ 0x5a);
    writeFile(sArchive, sBytes);
    BundlePackageGZ oPackage(m_oDoc, "R1", sArchive, "APAC", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 3072);
    EXPECT_FALSE(exists(m_sRecord));
    const Entry oEntry = savedEntries(m_sLogFile).back();
    EXPECT_EQ(oEntry.sCode, "1");
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    // The reason comes first, then what tar said on its standard error about the archive.
    const std::string sReason =
        "There was an error extracting the tarball (error code 2): No such file or directoryThis may be due "
        "to insufficient disk space under /var on the remote node to perform this operation.\n\n";
    const std::string& sText = oEntry.oLogs[0].sText;
    EXPECT_EQ(sText.substr(0, sReason.size()), sReason);
    EXPECT_NE(sText.find("tar: ", sReason.size()), std::string::npos) << sText;
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "2");
}

TEST_F(BundlePackageGZTest, TarThatCannotBeStartedFailsWithItsErrno) {
    const std::string sArchive = m_oDir / "tools.tgz";
    tarball(sArchive, 0);
    const std::string sPath = getenv("PATH");
    setenv("PATH", m_oDir.path().c_str(), 1);
    BundlePackageGZ oPackage(m_oDoc, "R1", sArchive, "APAC", "", eNotSpecified);
    bool bAlreadyCompleted = true;
    const int nResult = oPackage.execute(bAlreadyCompleted);
    setenv("PATH", sPath.c_str(), 1);
    EXPECT_EQ(nResult, 3072);
    const Entry oEntry = savedEntries(m_sLogFile).back();
    ASSERT_EQ(oEntry.oLogs.size(), 1u);
    EXPECT_EQ(oEntry.oLogs[0].sOsErrCode, "2");
    const std::string& sText = oEntry.oLogs[0].sText;
    EXPECT_EQ(
        sText.rfind("There was an error extracting the tarball (error code 2): No such file or directoryThis",
                    0),
        0u)
        << sText;
    EXPECT_NE(sText.find("\nCould not start program: |tar -xzf tools.tgz -C tgz"), std::string::npos)
        << sText;
}

TEST_F(BundlePackageGZTest, ArchiveMissingAtRunTimeIsRecordedMissing) {
    const std::string sArchive = m_oDir / "gone.tgz";
    for (bool bIgnore : {false, true}) {
        tarball(sArchive, 0);
        m_oDoc.ignore(bIgnore);
        BundlePackageGZ oPackage(m_oDoc, "R1", sArchive, "APAC", "", eNotSpecified);
        ASSERT_EQ(oPackage.validate(), 0);
        unlink(sArchive.c_str());
        bool bAlreadyCompleted = true;
        if (bIgnore) {
            EXPECT_EQ(oPackage.execute(bAlreadyCompleted), 0);
        } else {
            try {
                oPackage.execute(bAlreadyCompleted);
                ADD_FAILURE() << "no exception";
            } catch (const VornSupport::VornException& e) {
                EXPECT_EQ(e.getCode(), 3075);
            }
        }
        EXPECT_FALSE(bAlreadyCompleted);
        EXPECT_EQ(savedEntries(m_sLogFile).back().sState, "missing");
    }
}

}  // namespace
