#include <gtest/gtest.h>
#include <syslog.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/SandboxCheck.h"
#include "support/RecordingSocket.h"
#include "vornsupt/VornLogField.h"
#include "vornsupt/VornLogging.h"
#include "zetcs/zetcs.h"

using namespace VornSupport;
using kivo_test::RecordingSocket;

namespace {

// Installs an OS-log logger for the test.
class OSLogger {
public:
    explicit OSLogger(int nLevel) : m_oLogger("", VornLogging::cOSLog, nLevel) {
        m_pPrevious = VornLogging::setInstance(&m_oLogger);
    }
    ~OSLogger() { VornLogging::setInstance(m_pPrevious); }

private:
    VornLogging m_oLogger;
    VornLogging* m_pPrevious;
};

class VornOSLogTest : public ::testing::Test {
protected:
    void SetUp() override { KIVO_ASSERT_IN_SANDBOX(); }
};

TEST_F(VornOSLogTest, JournalRecordsCarryTheFieldsLiveOnTheirThread) {
    RecordingSocket oJournal(kivo_test::kJournalSocket);
    RecordingSocket oSyslog(kivo_test::kSyslogSocket);
    ASSERT_TRUE(oJournal.bound() && oSyslog.bound());
    {
        const OSLogger oLogger(4);
        {
            const VornLogField oUpdate("KIVO_UPDATE_ID", "fw-2024-05");
            const VornLogField oStatus("KIVO_STATUS", "");
            VLOG(3) << "UpdateFunctionDispatch::execute: starting new update";
            {
                const VornLogField oPackage("KIVO_PACKAGE", "BIOS_2.4.1");
                VornLogField::assign("KIVO_STATUS", "3073");
                VLOG(1) << "BundlePackage::execute: failed\nsecond line";
                VLOG_PRIORITY(1, LOG_NOTICE) << "Bundle::execute: package requires reboot before complete";
                std::thread([] { VLOG(4) << "other thread"; }).join();
            }
            VLOG(2) << "after the package";
            VLOG(5) << "below the level";
        }
        VLOG(3) << "outside the update";
    }
    VornLogField::assign("KIVO_STATUS", "1");  // no live field: nothing to change, nothing kept

    struct Expected {
        const char* pMessage;
        const char* pPriority;
        const char* pUpdateId;
        const char* pPackage;
        const char* pStatus;
    };
    const Expected aExpected[] = {
        {"UpdateFunctionDispatch::execute: starting new update", "6", "fw-2024-05", nullptr, nullptr},
        {"BundlePackage::execute: failed\nsecond line", "3", "fw-2024-05", "BIOS_2.4.1", "3073"},
        {"Bundle::execute: package requires reboot before complete", "5", "fw-2024-05", "BIOS_2.4.1", "3073"},
        {"other thread", "6", nullptr, nullptr, nullptr},
        {"after the package", "4", "fw-2024-05", nullptr, "3073"},
        {"outside the update", "6", nullptr, nullptr, nullptr},
    };
    const std::vector<std::string> oRecords = oJournal.records();
    ASSERT_EQ(std::size(aExpected), oRecords.size());
    for (size_t i = 0; i < oRecords.size(); ++i) {
        SCOPED_TRACE(aExpected[i].pMessage);
        std::map<std::string, std::string> oFields = kivo_test::journalFields(oRecords[i]);
        EXPECT_EQ(aExpected[i].pMessage, oFields["MESSAGE"]);
        EXPECT_EQ(aExpected[i].pPriority, oFields["PRIORITY"]);
        EXPECT_EQ("kivo", oFields["SYSLOG_IDENTIFIER"]);
        const std::pair<const char*, const char*> aOptional[] = {{"KIVO_UPDATE_ID", aExpected[i].pUpdateId},
                                                                 {"KIVO_PACKAGE", aExpected[i].pPackage},
                                                                 {"KIVO_STATUS", aExpected[i].pStatus}};
        for (const auto& [pName, pValue] : aOptional) {
            if (pValue == nullptr) {
                EXPECT_EQ(0u, oFields.count(pName)) << pName;
            } else {
                EXPECT_EQ(pValue, oFields[pName]) << pName;
            }
        }
    }
    EXPECT_TRUE(oSyslog.records().empty()) << "a record the journal took went to syslog as well";
}

TEST_F(VornOSLogTest, WithoutAJournalRecordsGoToSyslog) {
    RecordingSocket oSyslog(kivo_test::kSyslogSocket);
    ASSERT_TRUE(oSyslog.bound());
    {
        const OSLogger oLogger(4);
        const VornLogField oUpdate("KIVO_UPDATE_ID", "fw-2024-05");
        VLOG(1) << "Bundle::execute: failed";
        VLOG(4) << "Bundle::execute: detail";
    }
    KPSAppendToCmdLog(7, "admin", "kivo", "cm.bundle.update", 2);

    const std::vector<std::string> oRecords = oSyslog.records();
    ASSERT_EQ(3u, oRecords.size());
    // <facility user (8) + priority>, then the time and the program's name, then the text.
    const std::pair<const char*, const char*> aExpected[] = {
        {"<11>", ": kivo: Bundle::execute: failed"},
        {"<14>", ": kivo: Bundle::execute: detail"},
        {"<13>", ": kivo: cm.bundle.update: command 7, type 2: admin"}};
    for (size_t i = 0; i < oRecords.size(); ++i) {
        const std::string& sRecord = oRecords[i];
        EXPECT_EQ(0u, sRecord.rfind(aExpected[i].first, 0)) << sRecord;
        const std::string sEnd = aExpected[i].second;
        EXPECT_TRUE(sRecord.size() >= sEnd.size() &&
                    sRecord.compare(sRecord.size() - sEnd.size(), sEnd.size(), sEnd) == 0)
            << sRecord;
    }
}

TEST_F(VornOSLogTest, CommandLogRecordGoesToTheJournalWithTheUpdateId) {
    RecordingSocket oJournal(kivo_test::kJournalSocket);
    ASSERT_TRUE(oJournal.bound());
    {
        const VornLogField oUpdate("KIVO_UPDATE_ID", "fw-2024-05");
        KPSAppendToCmdLog(7, "admin", "kivo", "cm.bundle.completeUpdate", 2);
    }
    const std::vector<std::string> oRecords = oJournal.records();
    ASSERT_EQ(1u, oRecords.size());
    std::map<std::string, std::string> oFields = kivo_test::journalFields(oRecords[0]);
    EXPECT_EQ("kivo: cm.bundle.completeUpdate: command 7, type 2: admin", oFields["MESSAGE"]);
    EXPECT_EQ("5", oFields["PRIORITY"]);
    EXPECT_EQ("fw-2024-05", oFields["KIVO_UPDATE_ID"]);
}

}  // namespace
