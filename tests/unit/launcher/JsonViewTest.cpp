#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "AnswerDocument.h"
#include "JsonView.h"
#include "SummaryTable.h"
#include "UpdateLogView.h"

namespace {

using Json = nlohmann::json;

Json view(const std::string& sAnswer) { return Json::parse(JsonView::format(AnswerDocument(sAnswer))); }

// A log in the middle of a resume, with entries of every kind and state.
const char kLog[] =
    "<BundleLog dateTime=\"2024-03-05T07:08:09Z\" update-id=\"fw-1\">"
    "<SMStatus result=\"3083\" state=\"4\" status=\"4\">Not all update packages executed.</SMStatus>"
    "<BundleSettings bundle-path=\"/var/tmp/x/\"><Bundle bundle=\"bundle.xml\"/>"
    "<BundlePackage bundle-package=\"/root/b.zip\"/></BundleSettings>"
    "<Validation system-supported=\"false\" os-supported=\"true\"/>"
    "<Progress value=\"40\"/><rebootCount rebootCount=\"2\"/>"
    "<Package releaseID=\"BIOS1\" packageType=\"LLXP\" path=\"/b/BIOS.BIN\">"
    "<Status state=\"complete\" code=\"4\" status=\"3\"/><ExeCmd/>"
    "<PkgLog code=\"4\">first &#233;</PkgLog><PkgLog code=\"0\" osErrCode=\"0\">second</PkgLog></Package>"
    "<Package releaseID=\"AGENT\" path=\"/b/agent.rpm\"><Status state=\"complete\" code=\"6\" status=\"1\"/>"
    "<ExeCmd/><PkgLog code=\"6\" osErrCode=\"1\">rpm said no</PkgLog></Package>"
    "<Package path=\"/b/gone.tar.gz\"><Status state=\"missing\"/><ExeCmd/></Package>"
    "</BundleLog>";

TEST(JsonViewTest, UpdateLogGivesEveryFieldFromTheSameReadingAsTheSummary) {
    const Json oJson = view(kLog);
    EXPECT_EQ("fw-1", oJson["update_id"]);
    EXPECT_EQ(3083, oJson["status"]);
    EXPECT_EQ("Not all update packages executed.", oJson["status_message"]);
    EXPECT_EQ(4, oJson["severity"]);
    EXPECT_EQ("reboot required", oJson["outcome"]);
    EXPECT_EQ(5, oJson["exit_code"]);
    EXPECT_EQ(40, oJson["progress_percent"]);
    EXPECT_EQ(2, oJson["reboot_count"]);
    EXPECT_EQ(true, oJson["reboot_pending"]);
    EXPECT_EQ(true, oJson["os_supported"]);
    EXPECT_EQ(false, oJson["system_supported"]);
    EXPECT_EQ("/root/b.zip", oJson["bundle_package"]);

    const AnswerDocument oAnswer(kLog);
    const UpdateLogView oLog(oAnswer);
    ASSERT_EQ(3u, oJson["packages"].size());
    for (size_t i = 0; i < oLog.packages().size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SummaryTable::resultText(oLog.packages()[i]), oJson["packages"][i]["result"]);
    }
    EXPECT_EQ((Json{{"release_id", "BIOS1"},
                    {"kind", "XUP"},
                    {"file", "/b/BIOS.BIN"},
                    {"state", "complete"},
                    {"result_code", 4},
                    {"result", "runs again after a reboot"},
                    {"severity", 3},
                    {"exit_code", 0},
                    {"log", "first \xc3\xa9\nsecond"}}),
              oJson["packages"][0]);
    EXPECT_EQ("RPM", oJson["packages"][1]["kind"]);
    EXPECT_EQ(1, oJson["packages"][1]["exit_code"]);
    EXPECT_EQ("rpm -i failed with exit code 1", oJson["packages"][1]["result"]);
    EXPECT_EQ((Json{{"release_id", nullptr},
                    {"kind", "tarball"},
                    {"file", "/b/gone.tar.gz"},
                    {"state", "missing"},
                    {"result_code", nullptr},
                    {"result", "package file missing"},
                    {"severity", nullptr},
                    {"exit_code", nullptr},
                    {"log", ""}}),
              oJson["packages"][2]);
}

TEST(JsonViewTest, WhatTheLogDoesNotHoldIsNullAndAnUnreadableStatusIsAFailure) {
    const Json oJson = view("<BundleLog><SMStatus result=\"x\">?</SMStatus></BundleLog>");
    for (const char* pszField : {"update_id", "date_time", "status", "severity", "os_supported",
                                 "system_supported", "bundle_path", "bundle_package"}) {
        EXPECT_TRUE(oJson[pszField].is_null()) << pszField;
    }
    EXPECT_EQ("failed", oJson["outcome"]);
    EXPECT_EQ(4, oJson["exit_code"]);
    EXPECT_EQ(100, oJson["progress_percent"]) << "a log without progress is done";
    EXPECT_EQ(0, oJson["reboot_count"]);
    EXPECT_EQ(false, oJson["reboot_pending"]);
    EXPECT_EQ(Json::array(), oJson["packages"]);
}

TEST(JsonViewTest, RebootIsPendingOnlyForTheStatusesThatWaitForARestart) {
    const struct Case {
        int nStatus;
        bool bPending;
    } kCases[] = {{0, false},   {3072, false}, {3073, true}, {3074, true},  {3078, true},
                  {3082, true}, {3083, true},  {3084, true}, {3093, false}, {3077, false}};
    for (const Case& oCase : kCases) {
        const Json oJson =
            view("<BundleLog><SMStatus result=\"" + std::to_string(oCase.nStatus) + "\"/></BundleLog>");
        EXPECT_EQ(oCase.bPending, oJson["reboot_pending"]) << oCase.nStatus;
    }
}

TEST(JsonViewTest, OtherAnswersGiveTheirNameAndEntries) {
    EXPECT_EQ((Json{{"answer", "Functions"}, {"names", {"update", "resume"}}}),
              view("<Functions><Function name='update'/><Function name='resume'/></Functions>"));
    EXPECT_EQ((Json{{"answer", "Capabilities"}, {"names", {"force", "reboot"}}}),
              view("<Capabilities><force/><reboot/></Capabilities>"));
}

}  // namespace
