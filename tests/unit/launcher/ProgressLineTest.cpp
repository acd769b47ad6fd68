#include <gtest/gtest.h>

#include <string>

#include "AnswerDocument.h"
#include "ProgressLine.h"
#include "UpdateLogView.h"

namespace {

std::string lineFor(const std::string& sAnswer) {
    return ProgressLine::state(UpdateLogView(AnswerDocument(sAnswer)));
}

TEST(ProgressLineTest, ShowsThePercentageAndThePackageNowRunning) {
    struct Case {
        const char* pszAnswer;
        const char* pszLine;
    };
    const Case kCases[] = {
        {"<BundleLog><SMStatus result=\"3080\"/></BundleLog>", "[  0%] starting"},
        {"not xml", "[  0%] starting"},
        {"<BundleLog><SMStatus result=\"0\"/><Progress value=\"0\"/></BundleLog>",
         "[  0%] checking the bundle"},
        {"<BundleLog><SMStatus result=\"0\"/><Progress value=\"25\"/>"
         "<Package releaseID=\"A\" path=\"/b/a.BIN\"><Status state=\"complete\" code=\"0\"/></Package>"
         "<Package releaseID=\"B\" path=\"/b/dir/b.rpm\"><Status "
         "state=\"in-progress\"/></Package></BundleLog>",
         "[ 25%] B b.rpm"},
        {"<BundleLog><SMStatus result=\"0\"/><Progress value=\"50\"/>"
         "<Package path=\"/b/a.BIN\"><Status state=\"in-progress\"/></Package></BundleLog>",
         "[ 50%] a.BIN"},
        {"<BundleLog><SMStatus result=\"0\"/><Progress value=\"75\"/>"
         "<Package releaseID=\"A\" path=\"/b/a.BIN\"><Status state=\"complete\" "
         "code=\"0\"/></Package></BundleLog>",
         "[ 75%] between packages"},
        // No progress value once packages ran: the update is complete.
        {"<BundleLog><SMStatus result=\"0\"/>"
         "<Package releaseID=\"A\" path=\"/b/a.BIN\"><Status state=\"complete\" "
         "code=\"0\"/></Package></BundleLog>",
         "[100%] between packages"},
    };
    for (const Case& c : kCases) EXPECT_EQ(c.pszLine, lineFor(c.pszAnswer)) << c.pszAnswer;
}

TEST(ProgressLineTest, ElapsedTimeInMinutesAndSecondsThenHours) {
    EXPECT_EQ("[ 10%] x  0:00", ProgressLine::withElapsed("[ 10%] x", 0));
    EXPECT_EQ("[ 10%] x  1:05", ProgressLine::withElapsed("[ 10%] x", 65));
    EXPECT_EQ("[ 10%] x  59:59", ProgressLine::withElapsed("[ 10%] x", 3599));
    EXPECT_EQ("[ 10%] x  1:00:00", ProgressLine::withElapsed("[ 10%] x", 3600));
    EXPECT_EQ("[ 10%] x  25:01:01", ProgressLine::withElapsed("[ 10%] x", 90061));
}

}  // namespace
