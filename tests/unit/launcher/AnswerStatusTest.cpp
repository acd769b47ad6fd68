#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "AnswerDocument.h"
#include "AnswerStatus.h"
#include "ExitStatus.h"
#include "UpdateLogView.h"

namespace {

// The one-pass reading must agree with the document reading wherever it answers, and must answer
// for the logs the library writes.
TEST(AnswerStatusTest, ReadsTheStatusAsTheDocumentReadingDoes) {
    struct Case {
        const char* pszName;
        std::string sText;
        bool bWellFormed;
    } const aCases[] = {
        {"success",
         "<BundleLog dateTime=\"x\"><SMStatus result=\"0\">Success</SMStatus><Package/></BundleLog>", true},
        {"reboot",
         "<BundleLog><Progress value=\"3\"/><SMStatus state=\"3\" result=\"3073\">m</SMStatus></BundleLog>",
         true},
        {"declaration", "<?xml version=\"1.0\"?>\n<BundleLog><SMStatus result=\"3080\"/></BundleLog>", true},
        {"no result", "<BundleLog><SMStatus>x</SMStatus></BundleLog>", true},
        {"result not a number", "<BundleLog><SMStatus result=\"12abc\"/></BundleLog>", true},
        {"first SMStatus counts", "<BundleLog><SMStatus result=\"7\"/><SMStatus result=\"0\"/></BundleLog>",
         true},
        {"only children of the root",
         "<BundleLog><Package><SMStatus result=\"0\"/></Package><SMStatus result=\"3079\"/></BundleLog>",
         true},
        {"prefixed root and attribute",
         "<k:BundleLog xmlns:k=\"urn:k\"><SMStatus k:result=\"5\" result=\"6\"/></k:BundleLog>", true},
        {"character references", "<BundleLog><SMStatus result=\"&#51;&#48;&#55;&#51;\"/></BundleLog>", true},
        {"other root", "<Capabilities><SMStatus result=\"1\"/></Capabilities>", true},
        {"not XML", "capabilities: reboot force", false},
        {"cut off", "<BundleLog><SMStatus result=\"0\"/>", false},
        {"declared entity",
         "<!DOCTYPE BundleLog [<!ENTITY e \"1\">]><BundleLog><SMStatus result=\"&e;\"/></BundleLog>", false},
    };
    for (const Case& oCase : aCases) {
        const AnswerStatus oStatus(oCase.sText);
        EXPECT_EQ(oCase.bWellFormed, oStatus.wellFormed()) << oCase.pszName;
        if (!oStatus.wellFormed()) continue;
        const AnswerDocument oDocument(oCase.sText);
        const UpdateLogView oLog(oDocument);
        EXPECT_EQ(oLog.isUpdateLog(), oStatus.isUpdateLog()) << oCase.pszName;
        EXPECT_EQ(oLog.status(), oStatus.status()) << oCase.pszName;
        EXPECT_EQ(ExitStatus::forAnswer(oLog), ExitStatus::forAnswer(oStatus.isUpdateLog(), oStatus.status()))
            << oCase.pszName;
    }
}

// The launcher's exit for an answer: from the one-pass reading where it answers, else from the
// document reading.
LauncherExit exitFor(const std::string& sText, AnswerStatus::Settles pfSettles) {
    const AnswerStatus oStatus(sText, pfSettles);
    if (oStatus.wellFormed()) return ExitStatus::forAnswer(oStatus.isUpdateLog(), oStatus.status());
    const AnswerDocument oDocument(sText);
    return ExitStatus::forAnswer(UpdateLogView(oDocument));
}

bool exitsWithSuccess(std::optional<int> nStatus) {
    return ExitStatus::forAnswer(true, nStatus) == kExitSuccess;
}

// Ending the reading at a status that exits with success never changes the exit: a malformed rest
// exits with success as well. Other statuses are read to the end.
TEST(AnswerStatusTest, ReadingEndsAtASettlingStatusWithTheSameExit) {
    struct Case {
        const char* pszName;
        std::string sText;
        bool bEndsEarly;
    } const aCases[] = {
        {"success, whole", "<BundleLog><SMStatus result=\"0\"/><Package/></BundleLog>", true},
        {"success, cut off", "<BundleLog><SMStatus result=\"0\"/><Package><PkgLog>text", true},
        {"success, garbage after", "<BundleLog><SMStatus result=\"0\"/>&bad;</BundleLog>", true},
        {"failure, whole", "<BundleLog><SMStatus result=\"3079\"/><Package/></BundleLog>", false},
        {"failure, cut off", "<BundleLog><SMStatus result=\"3079\"/><Package>", false},
        {"reboot, cut off", "<BundleLog><SMStatus result=\"3073\"/><Package>", false},
        {"no result, cut off", "<BundleLog><SMStatus/><Package>", false},
        {"declared entity",
         "<!DOCTYPE BundleLog [<!ENTITY e \"0\">]><BundleLog><SMStatus result=\"0\"/></BundleLog>", false},
        {"other root", "<Capabilities><SMStatus result=\"0\"/>", false},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(exitFor(oCase.sText, nullptr), exitFor(oCase.sText, exitsWithSuccess)) << oCase.pszName;
        const bool bCutOff = !AnswerStatus(oCase.sText).wellFormed();
        if (bCutOff) {
            EXPECT_EQ(oCase.bEndsEarly, AnswerStatus(oCase.sText, exitsWithSuccess).wellFormed())
                << oCase.pszName;
        }
    }
}

}  // namespace
