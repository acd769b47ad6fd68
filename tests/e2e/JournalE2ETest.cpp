// What an update writes to the OS log, read from a recording journal socket in the sandbox's /run.
#include <map>
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/LogCapture.h"
#include "support/RecordingSocket.h"

namespace e2e {
namespace {

class JournalE2ETest : public E2ETest {};

TEST_F(JournalE2ETest, EveryRecordOfAnUpdateCarriesItsIdAndAnOrdinaryRunLogsNoError) {
    kivo_test::RecordingSocket oJournal(kivo_test::kJournalSocket);
    ASSERT_TRUE(oJournal.bound());
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).xup("NIC", 0).write();
    const LogView oAnswer = call({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                                  "zetusrinfo=admin", "updateid=fw-2024-05", "dbgtarget=4", "dbglevel=4"});
    ASSERT_EQ(0, oAnswer.status());

    std::vector<std::map<std::string, std::string>> oRecords;
    for (const std::string& sDatagram : oJournal.records())
        oRecords.push_back(kivo_test::journalFields(sDatagram));
    ASSERT_FALSE(oRecords.empty());
    std::map<std::string, int> oPackageRecords;
    for (auto& oRecord : oRecords) {
        SCOPED_TRACE(oRecord["MESSAGE"]);
        EXPECT_EQ("fw-2024-05", oRecord["KIVO_UPDATE_ID"]);
        EXPECT_EQ("kivo", oRecord["SYSLOG_IDENTIFIER"]);
        EXPECT_GT(std::stoi(oRecord["PRIORITY"]), 3) << "an error-level record in an ordinary run";
        if (oRecord.count("KIVO_PACKAGE") != 0) ++oPackageRecords[oRecord["KIVO_PACKAGE"]];
    }
    EXPECT_GT(oPackageRecords["BIOS"], 0);
    EXPECT_GT(oPackageRecords["NIC"], 0);
    EXPECT_EQ(2u, oPackageRecords.size());
    EXPECT_EQ("0", oRecords.back()["KIVO_STATUS"]) << oRecords.back()["MESSAGE"];
}

TEST_F(JournalE2ETest, ReadingStoredLogsWritesNoErrorRecordForAbsentOptionalAttributes) {
    BundleBuilder oBundle = bundle();
    oBundle.xupAgainAfterReboot("BIOS", m_oDir.path() + "/bios-ran").xup("NIC", 0).write();
    const std::vector<std::string> oLocation = {"bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                                                "zetusrinfo=admin"};
    const kivo_test::LogCapture oLog(1);
    std::vector<std::string> oValidate = {"zetcmd=validate"};
    oValidate.insert(oValidate.end(), oLocation.begin(), oLocation.end());
    EXPECT_EQ(0, call(oValidate).status());
    std::vector<std::string> oUpdate = {"zetcmd=update", "updateid=fw-7", "reboot=true"};
    oUpdate.insert(oUpdate.end(), oLocation.begin(), oLocation.end());
    {
        RebootStubAllowed oReboot;
        EXPECT_EQ(3083, call(oUpdate).status());
    }
    EXPECT_EQ(3083, call({"zetcmd=progress"}).status());
    newBoot();
    EXPECT_EQ(0, call({"zetcmd=resume", "updateid=fw-7"}).status());
    EXPECT_EQ(0, call({"zetcmd=progress", "updateid=fw-7"}).status());
    EXPECT_EQ(0, call({"zetcmd=clean", "updateid=fw-7"}).status());
    for (const kivo_test::LogCapture::Record& oRecord : oLog.records()) {
        EXPECT_EQ(std::string::npos, oRecord.sText.find("attribute not found")) << oRecord.sText;
    }
}

}  // namespace
}  // namespace e2e
