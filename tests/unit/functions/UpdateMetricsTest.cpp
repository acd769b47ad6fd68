#include <gtest/gtest.h>

#include <string>

#include "functions/UpdateMetrics.h"
#include "support/TempDir.h"
#include "unit/functions/TestFiles.h"
#include "xmllog/BAXMLDoc.h"

namespace {

// A finished log with the given root attributes and children.
std::string finishedLog(const std::string& sRootAttributes, const std::string& sChildren) {
    return "<?xml version=\"1.0\"?>\n<BundleLog dateTime=\"2024-05-01T10:00:00Z\"" + sRootAttributes + ">" +
           sChildren + "</BundleLog>\n";
}

std::string status(int nCode) { return "<SMStatus result=\"" + std::to_string(nCode) + "\">text</SMStatus>"; }

std::string package(const std::string& sId, const std::string& sStatus) {
    return "<Package releaseID=\"" + sId + "\" path=\"" + sId + ".BIN\"><Status " + sStatus +
           "/><ExeCmd>x</ExeCmd></Package>";
}

class UpdateMetricsTest : public ::testing::Test {
protected:
    UpdateMetrics metricsOf(const std::string& sLog, long long nEnd = 1714557600, double dDuration = 0) {
        const std::string sPath = m_oDir / "log.xml";
        writeFile(sPath, sLog);
        BAXMLDoc oDoc(sPath, true);
        return UpdateMetrics::fromLog(oDoc, nEnd, dDuration);
    }
    kivo_test::TempDir m_oDir{"metrics"};
};

// The update id is outside input: quotes, backslashes, line feeds and bytes that are not UTF-8
// must not break the file, or the collector drops every metric in it.
TEST_F(UpdateMetricsTest, FinishedLogGivesEveryMetricWithTheIdEscaped) {
    const std::string sLog = finishedLog(
        " update-id=\"fw &quot;5&quot;\\x&#10;y\"",
        status(3085) + "<rebootCount rebootCount=\"2\"/>" + package("A", "state=\"complete\" code=\"0\"") +
            package("B", "state=\"complete\" code=\"1\"") + package("C", "state=\"complete\" code=\"-1\"") +
            package("D", "state=\"complete\" code=\"7\"") + package("E", "state=\"complete\" code=\"2\"") +
            package("F", "state=\"in-progress\""));
    const UpdateMetrics oMetrics = metricsOf(sLog, 1714557600, 61.25);
    const std::string sId = "update_id=\"fw \\\"5\\\"\\\\x\\ny\"";
    EXPECT_EQ(
        "# HELP kivo_last_update_status Status code of the last finished update (0 is success).\n"
        "# TYPE kivo_last_update_status gauge\n"
        "kivo_last_update_status{" +
            sId +
            ",outcome=\"failed\"} 3085\n"
            "# HELP kivo_last_update_end_time_seconds When the last update finished, in seconds since the epoch.\n"
            "# TYPE kivo_last_update_end_time_seconds gauge\n"
            "kivo_last_update_end_time_seconds{" +
            sId +
            "} 1714557600\n"
            "# HELP kivo_last_update_duration_seconds How long the call that finished the last update ran (the resume after its last reboot).\n"
            "# TYPE kivo_last_update_duration_seconds gauge\n"
            "kivo_last_update_duration_seconds{" +
            sId +
            "} 61.250\n"
            "# HELP kivo_last_update_reboot_pending 1 when the last update ended needing a restart or power cycle that it did not start.\n"
            "# TYPE kivo_last_update_reboot_pending gauge\n"
            "kivo_last_update_reboot_pending{" +
            sId +
            "} 0\n"
            "# HELP kivo_last_update_reboots Reboots the last update made.\n"
            "# TYPE kivo_last_update_reboots gauge\n"
            "kivo_last_update_reboots{" +
            sId +
            "} 2\n"
            "# HELP kivo_last_update_packages Packages in the log of the last update.\n"
            "# TYPE kivo_last_update_packages gauge\n"
            "kivo_last_update_packages{" +
            sId +
            "} 6\n"
            "# HELP kivo_last_update_packages_failed Packages of the last update that failed, were killed or failed the signature check.\n"
            "# TYPE kivo_last_update_packages_failed gauge\n"
            "kivo_last_update_packages_failed{" +
            sId + "} 3\n",
        oMetrics.exposition());

    UpdateMetrics oOdd;
    oOdd.sUpdateId = std::string("a\xff") + "b\xe2\x82";
    EXPECT_NE(std::string::npos, oOdd.exposition().find("{update_id=\"a\xef\xbf\xbd"
                                                        "b\xef\xbf\xbd\","))
        << oOdd.exposition();
}

TEST_F(UpdateMetricsTest, StatusOutcomeAndRebootPendingFollowTheStatus) {
    const struct Case {
        std::string sStatus;  // the SMStatus element, or none
        int nStatus;
        const char* pszOutcome;
        bool bRebootPending;
    } aCases[] = {
        {status(0), 0, "success", false},
        {status(3073), 3073, "reboot-required", true},
        {status(3093), 3093, "reboot-required", true},
        {status(3084), 3084, "failed", true},
        {status(3077), 3077, "refused", false},
        {status(3076), 3076, "not-applied", false},
        {status(3092), 3092, "failed", false},
        {status(4711), 4711, "failed", false},
        // A log without a status is never a success.
        {"", 3079, "failed", false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nStatus);
        const UpdateMetrics oMetrics = metricsOf(finishedLog("", c.sStatus));
        EXPECT_EQ(c.nStatus, oMetrics.nStatus);
        EXPECT_EQ(c.bRebootPending, oMetrics.bRebootPending);
        EXPECT_EQ(0, oMetrics.nPackages);
        const std::string sText = oMetrics.exposition();
        EXPECT_NE(std::string::npos,
                  sText.find("kivo_last_update_status{update_id=\"\",outcome=\"" + std::string(c.pszOutcome) +
                             "\"} " + std::to_string(c.nStatus) + "\n"))
            << sText;
        EXPECT_NE(std::string::npos,
                  sText.find(std::string("kivo_last_update_reboot_pending{update_id=\"\"} ") +
                             (c.bRebootPending ? "1" : "0") + "\n"))
            << sText;
    }
}

}  // namespace
