// Bundle::notifyConsumers against recording builds of the host library (libzetcs.so.1) and of the
// notification library (libzetintf.so.3). CTest runs this binary once per library set-up, named in
// KIVO_TEST_NOTIFY_LIBRARY: "recording", "missing" (no libzetintf.so.3 at all) and "no-entry-point"
// (one without VornNNNotify). The host library is chosen through LD_LIBRARY_PATH, the notification
// library is handed to notifyConsumers (KIVO_TEST_NOTIFY_LIBRARY_PATH). Each suite runs only in its
// own set-up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "BundleTestSupport.h"
#include "bundle/Bundle.h"
#include "bundle/XPathElements.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"

using bundle_test::LogCapture;
using bundle_test::readText;
using bundle_test::TempDir;
using bundle_test::writeText;

namespace {

using Record = std::vector<std::string>;

std::string unescape(const std::string& s) {
    std::string sOut;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            sOut += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            sOut += s[i];
        }
    }
    return sOut;
}

// A bundle without packages, its log, and the record file both libraries write to.
class NotifyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pszSetup = std::getenv("KIVO_TEST_NOTIFY_LIBRARY");
        if (pszSetup == nullptr || wantedSetup() != pszSetup) {
            GTEST_SKIP() << "needs the library set-up \"" << wantedSetup() << "\" (run through CTest)";
        }
        ::unsetenv("KIVO_SKIP_NOTIFICATION");
        ::setenv("KIVO_TEST_RECORD_FILE", (m_oDir / "records").c_str(), 1);
        std::filesystem::create_directory(m_oDir / "bundle");
        writeText(m_oDir / "bundle/bundle.xml", "<SoftwareBundle><Contents/></SoftwareBundle>");
        m_pDoc = std::make_unique<BAXMLDoc>(m_oDir / "BAUpdate.xml", false);
        m_pDoc->bundlePath(m_oDir / "bundle");
        m_pDoc->bundleName("bundle.xml");
        m_pDoc->autoReboot(false);
        m_pDoc->notify(true);
        m_pDoc->UserInfo("admin@console");
        m_pBundle = std::make_unique<Bundle>(*m_pDoc, false);
    }
    void TearDown() override {
        ::unsetenv("KIVO_TEST_RECORD_FILE");
        ::unsetenv("KIVO_SKIP_NOTIFICATION");
    }
    virtual std::string wantedSetup() const { return "recording"; }

    void notify(bool bCompleted) const {
        const char* pszPath = std::getenv("KIVO_TEST_NOTIFY_LIBRARY_PATH");
        m_pBundle->notifyConsumers(bCompleted, pszPath != nullptr ? pszPath : "");
    }

    std::vector<Record> records() const {
        std::vector<Record> oRecords;
        std::istringstream oText(readText(m_oDir / "records"));
        for (std::string sLine; std::getline(oText, sLine);) {
            Record oFields;
            std::istringstream oLine(sLine);
            for (std::string sField; std::getline(oLine, sField, '\t');) oFields.push_back(unescape(sField));
            oRecords.push_back(oFields);
        }
        return oRecords;
    }
    static Record notification(const std::string& sMessage, const std::string& sData) {
        return {"VornNNNotify", sMessage, sData, "null", "0", "null"};
    }
    static Record commandLog(const std::string& sId, const std::string& sUser, const std::string& sType) {
        return {"KPSAppendToCmdLog", sId, sUser, "KIVO", "Bundle Update", sType};
    }

    TempDir m_oDir{"notify"};
    std::unique_ptr<BAXMLDoc> m_pDoc;
    std::unique_ptr<Bundle> m_pBundle;
};

using NotifyConsumers = NotifyFixture;

class NotifyConsumersLibraryMissing : public NotifyFixture {
    std::string wantedSetup() const override { return "missing"; }
};

class NotifyConsumersEntryPointMissing : public NotifyFixture {
    std::string wantedSetup() const override { return "no-entry-point"; }
};

}  // namespace

TEST_F(NotifyConsumers, BeginSendsOnlyTheBeginMessage) {
    LogCapture oLog;
    notify(false);
    EXPECT_EQ((std::vector<Record>{notification("cm.bundle.beginUpdate", "notify=true")}), records());
    EXPECT_TRUE(oLog.contains(4, "Bundle::notifyConsumers: completed = false, skipNotification = false"));
    EXPECT_TRUE(
        oLog.contains(3, "Bundle::notifyConsumers: calling VornNNNotify(): message = cm.bundle.beginUpdate"));
    EXPECT_TRUE(oLog.contains(9, "Entering: Bundle::notifyConsumers"));
}

TEST_F(NotifyConsumers, CompletedSuccessfulUpdateRecordsCommandLogThenBothMessages) {
    m_pDoc->SMStatus(0);
    m_pDoc->stable(false);
    LogCapture oLog;
    notify(true);
    const std::string sLog = m_pDoc->dumpRoot(false);
    EXPECT_EQ(std::string::npos, sLog.find("stable=")) << "internal attributes stay out of the message";
    EXPECT_EQ((std::vector<Record>{commandLog("6101", "admin@console", "0"),
                                   notification("cm.bundle.completeUpdate", "notify=true"),
                                   notification("cm.bundle.update", sLog)}),
              records());
    EXPECT_TRUE(
        oLog.contains(3,
                      "Bundle::notifyConsumers: calling KPSAppendToCmdLog(): cmdId = 6101, pUserInfo = "
                      "\"admin@console\", type = 0"));
    EXPECT_TRUE(
        oLog.contains(3, "Bundle::notifyConsumers: calling VornNNNotify(): message = \"cm.bundle.update\""));
}

TEST_F(NotifyConsumers, AnyOtherStatusIsAFailureRecord) {
    for (int nStatus : {3072, 3073, 3074, 3084, 3085, 3093}) {
        SCOPED_TRACE(nStatus);
        std::filesystem::remove(m_oDir / "records");
        m_pDoc->autoReboot(nStatus == 3073);  // stored as the rebooting variant 3082
        m_pDoc->SMStatus(nStatus);
        notify(true);
        const std::vector<Record> oRecords = records();
        ASSERT_EQ(3u, oRecords.size());
        EXPECT_EQ(commandLog("3072", "admin@console", "1"), oRecords[0]);
    }
}

TEST_F(NotifyConsumers, NotifyFalseSendsNoLogMessage) {
    m_pDoc->notify(false);
    notify(false);
    notify(true);
    EXPECT_EQ((std::vector<Record>{notification("cm.bundle.beginUpdate", "notify=false"),
                                   commandLog("6101", "admin@console", "0"),
                                   notification("cm.bundle.completeUpdate", "notify=false")}),
              records());
}

TEST_F(NotifyConsumers, SkipNotificationSetEvenEmptySuppressesCommandLogAndLogMessage) {
    ::setenv("KIVO_SKIP_NOTIFICATION", "", 1);
    LogCapture oLog;
    notify(false);
    notify(true);
    EXPECT_EQ((std::vector<Record>{notification("cm.bundle.beginUpdate", "notify=false"),
                                   notification("cm.bundle.completeUpdate", "notify=false")}),
              records());
    EXPECT_TRUE(oLog.contains(4, "Bundle::notifyConsumers: completed = true, skipNotification = true"));
}

TEST_F(NotifyConsumers, MissingNotifySettingSendsNoMessage) {
    xmlUnsetProp(selectElements(m_pDoc->document(), "/BundleLog/BundleSettings").at(0), BAD_CAST "notify");
    ASSERT_THROW(m_pDoc->notify(), VornSupport::VornException);
    LogCapture oLog;
    notify(true);
    EXPECT_EQ((std::vector<Record>{commandLog("6101", "admin@console", "0")}), records());
    EXPECT_TRUE(oLog.contains(3,
                              "Bundle::notifyConsumers: failed to load the zetintf library.  "
                              "BAAnyXMLDoc::getStringAttribute: attribute not present: notify.  Not sending "
                              "notification."));
}

// LD_LIBRARY_PATH names the recording build; the library must still load its own private copy.
TEST_F(NotifyConsumers, DefaultIsThePrivateCopyWhateverTheEnvironmentSays) {
    ASSERT_NE(nullptr, std::strstr(std::getenv("LD_LIBRARY_PATH"), "recording-zetintf"));
    LogCapture oLog;
    m_pBundle->notifyConsumers(false);
    EXPECT_TRUE(records().empty()) << "the recording build in LD_LIBRARY_PATH was loaded";
    EXPECT_TRUE(oLog.contains(5, "VornLibrary: loaded |" +
                                     std::filesystem::canonical(KIVO_BINARY_DIR).string() +
                                     "/lib/kivo/libzetintf.so.3|"));
    EXPECT_TRUE(
        oLog.contains(3, "Bundle::notifyConsumers: calling VornNNNotify(): message = cm.bundle.beginUpdate"));
}

TEST_F(NotifyConsumers, UnreadableStatusAtTheEndPropagates) {
    xmlUnsetProp(selectElements(m_pDoc->document(), "/BundleLog/SMStatus").at(0), BAD_CAST "result");
    EXPECT_THROW(notify(true), VornSupport::VornException);
    EXPECT_TRUE(records().empty());
}

TEST_F(NotifyConsumersLibraryMissing, OnlyTheCommandLogIsWritten) {
    LogCapture oLog;
    notify(false);
    notify(true);
    EXPECT_EQ((std::vector<Record>{commandLog("6101", "admin@console", "0")}), records());
    const auto oLines = oLog.startingWith("Bundle::notifyConsumers: failed to load the zetintf library.  ");
    ASSERT_EQ(2u, oLines.size());
    EXPECT_NE(std::string::npos, oLines[0].find("libzetintf.so.3")) << oLines[0];
    EXPECT_EQ(".  Not sending notification.", oLines[0].substr(oLines[0].size() - 28));
}

TEST_F(NotifyConsumersEntryPointMissing, NothingIsSentAndAWarningLogged) {
    LogCapture oLog;
    notify(false);
    notify(true);
    EXPECT_EQ((std::vector<Record>{commandLog("6101", "admin@console", "0")}), records());
    EXPECT_TRUE(oLog.contains(2,
                              "Bundle::notifyConsumers: loaded zetintf library, but failed to find function "
                              "VornNNNotify()"));
}
