// runkivo history and show over the history the real library keeps, and runkivo's messages for
// mistyped names, in the sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/SandboxCheck.h"
#include "unit/launcher/LauncherTestSupport.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::Outcome;
using launcher_test::run;
using launcher_test::writeFile;

const fs::path kHistory = "/var/lib/kivo/history";

std::vector<std::string> lines(const std::string& sText) {
    std::vector<std::string> oLines;
    std::istringstream oIn(sText);
    for (std::string sLine; std::getline(oIn, sLine);) oLines.push_back(sLine);
    return oLines;
}

class RunkivoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        KIVO_ASSERT_IN_SANDBOX();
        std::error_code oError;
        fs::remove_all(kHistory, oError);
        writeFile(m_oBundle / "bundle.xml",
                  "<?xml version=\"1.0\"?>\n<SoftwareBundle><Contents>"
                  "<Package releaseID=\"BIOS\" path=\"BIOS.BIN\" packageType=\"LWXP\"/>"
                  "<Package releaseID=\"NIC\" path=\"NIC.BIN\" packageType=\"LWXP\"/>"
                  "</Contents></SoftwareBundle>\n");
        writeFile(m_oBundle / "BIOS.BIN", "#!/bin/sh\nexit 0\n", true);
        writeFile(m_oBundle / "NIC.BIN", "#!/bin/sh\nexit \"$(cat " + (m_oBundle / "nic-exit") + ")\"\n",
                  true);
    }
    Outcome runkivo(const std::vector<std::string>& oArgs) { return run(KIVO_RUNKIVO_PATH, oArgs); }
    // An update through the launcher whose NIC package exits with nNicExit.
    Outcome update(int nNicExit, const std::vector<std::string>& oExtra) {
        writeFile(m_oBundle / "nic-exit", std::to_string(nNicExit) + "\n");
        std::vector<std::string> oArgs = {"kivo", "zetcmd=update", "bundle=bundle.xml", "zetusrinfo=admin"};
        oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
        return runkivo(oArgs);
    }
    std::string location() const { return "bundlepath=" + m_oBundle.path(); }

    kivo_test::TempDir m_oBundle{"historybundle"};
};

TEST_F(RunkivoHistoryTest, HistoryListsFinishedUpdatesNewestFirstAndShowPrintsOne) {
    EXPECT_EQ(0, update(0, {location(), "updateid=fw-1"}).nExit);
    EXPECT_EQ(5, update(2, {location()}).nExit);
    EXPECT_EQ(5, update(2, {location(), "updateid=fw-1"}).nExit);

    const Outcome oList = runkivo({"history"});
    ASSERT_EQ(0, oList.nExit) << oList.sErr;
    const std::vector<std::string> oLines = lines(oList.sOut);
    ASSERT_EQ(4u, oLines.size()) << oList.sOut;
    EXPECT_EQ(0u, oLines[0].find("ENTRY")) << oLines[0];
    const struct {
        const char* pId;
        const char* pStatus;
    } aRows[] = {
        {"fw-1", "3073 (reboot required)"}, {"-", "3073 (reboot required)"}, {"fw-1", "0 (success)"}};
    std::vector<std::string> oEntries;
    for (size_t i = 0; i < std::size(aRows); ++i) {
        std::istringstream oRow(oLines[i + 1]);
        std::string sEntry, sId, sTime;
        oRow >> sEntry >> sId >> sTime;
        oEntries.push_back(sEntry);
        EXPECT_EQ(aRows[i].pId, sId) << oLines[i + 1];
        const size_t nStatus = oLines[i + 1].find(std::string("  ") + aRows[i].pStatus + "  ");
        EXPECT_NE(std::string::npos, nStatus) << oLines[i + 1];
        EXPECT_EQ("BIOS,NIC", oLines[i + 1].substr(oLines[i + 1].find_last_of(' ') + 1)) << oLines[i + 1];
        EXPECT_TRUE(fs::exists(kHistory / (sEntry + ".xml"))) << sEntry;
    }
    EXPECT_GT(oEntries[0], oEntries[1]);
    EXPECT_GT(oEntries[1], oEntries[2]);

    // By update id: the newest of that id; by entry: exactly that one, as stored.
    const Outcome oById = runkivo({"show", "fw-1"});
    EXPECT_EQ(5, oById.nExit);
    EXPECT_EQ(launcher_test::readFile(kHistory / (oEntries[0] + ".xml")), oById.sOut);
    const Outcome oByEntry = runkivo({"show", oEntries[2] + ".xml"});
    EXPECT_EQ(0, oByEntry.nExit);
    EXPECT_EQ(launcher_test::readFile(kHistory / (oEntries[2] + ".xml")), oByEntry.sOut);

    const Outcome oSummary = runkivo({"show", oEntries[1], "--summary"});
    EXPECT_NE(std::string::npos, oSummary.sOut.find("3073 (reboot required)")) << oSummary.sOut;
    const Outcome oJson = runkivo({"--json", "show", "fw-1"});
    const nlohmann::json oObject = nlohmann::json::parse(oJson.sOut);
    EXPECT_EQ("fw-1", oObject.at("update_id"));
    EXPECT_EQ(2u, oObject.at("packages").size());

    const Outcome oMissing = runkivo({"show", "fw-9"});
    EXPECT_EQ(1, oMissing.nExit);
    EXPECT_NE(std::string::npos, oMissing.sErr.find("no update \"fw-9\" in the history")) << oMissing.sErr;
    EXPECT_EQ(2, runkivo({"show"}).nExit);
    EXPECT_EQ(2, runkivo({"history", "extra"}).nExit);
}

TEST_F(RunkivoHistoryTest, EmptyHistoryListsOnlyTheHeading) {
    const Outcome oList = runkivo({"history"});
    EXPECT_EQ(0, oList.nExit);
    EXPECT_EQ(1u, lines(oList.sOut).size()) << oList.sOut;
}

TEST_F(RunkivoHistoryTest, ALinkInTheHistoryIsNotFollowed) {
    writeFile(m_oBundle / "elsewhere.xml", "<BundleLog update-id=\"elsewhere\"/>\n");
    fs::create_directories(kHistory);
    const std::string sEntry = "20240101T000000.000000Z";
    fs::create_symlink(m_oBundle / "elsewhere.xml", kHistory / (sEntry + ".xml"));

    const Outcome oList = runkivo({"history"});
    EXPECT_EQ(0, oList.nExit) << oList.sErr;
    EXPECT_EQ(1u, lines(oList.sOut).size()) << oList.sOut;
    const Outcome oShow = runkivo({"show", sEntry});
    EXPECT_EQ(1, oShow.nExit);
    EXPECT_EQ(std::string::npos, oShow.sOut.find("elsewhere")) << oShow.sOut;
}

TEST_F(RunkivoHistoryTest, MistakesAreNamedOnStandardErrorAndTheAnswerStaysTheLibrarys) {
    struct Case {
        std::vector<std::string> oArgs;
        int nExit;
        const char* pMessage;
    };
    const Case aCases[] = {
        {{"bundlpath=" + m_oBundle.path()},
         4,
         "runkivo: unknown parameter \"bundlpath\" for zetcmd=update, ignored; did you mean \"bundlepath\"?\n"},
        {{location(), "reboot=yes"},
         5,
         "runkivo: reboot=yes is not a boolean value and counts as \"false\"; the values are \"true\" and \"false\"; "
         "did you mean reboot=true?\n"},
        {{location()}, 5, ""},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pMessage);
        const Outcome oOutcome = update(2, oCase.oArgs);
        EXPECT_EQ(oCase.nExit, oOutcome.nExit);
        EXPECT_EQ(oCase.pMessage, oOutcome.sErr);
        EXPECT_EQ(0u, oOutcome.sOut.find("<BundleLog")) << oOutcome.sOut;
    }
    const Outcome oUnknown = runkivo({"kivo", "zetcmd=updat", location()});
    EXPECT_EQ(1, oUnknown.nExit);
    EXPECT_EQ(
        "runkivo: unknown function zetcmd=updat; did you mean zetcmd=update?\nrunkivo: no answer from libkivo\n",
        oUnknown.sErr);
}

}  // namespace
