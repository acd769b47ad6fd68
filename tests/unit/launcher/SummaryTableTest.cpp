#include <gtest/gtest.h>

#include <string>

#include "AnswerDocument.h"
#include "SummaryTable.h"
#include "UpdateLogView.h"

namespace {

// A log after a resume: every kind of entry the summary has to say something about.
const char kLog[] =
    "<BundleLog dateTime=\"2024-03-05T07:08:09Z\" update-id=\"fw-1\">"
    "<SMStatus result=\"3084\" state=\"1\" status=\"1\">One or more Update Packages require a reboot, but "
    "one or "
    "more other packages failed during execution.</SMStatus>"
    "<BundleSettings bundle-path=\"/media/usb/Update Set/\" reboot=\"true\"><Bundle bundle=\"bundle.xml\"/>"
    "</BundleSettings>"
    "<Validation system-supported=\"true\" os-supported=\"true\"/>"
    "<Progress value=\"40\"/><rebootCount rebootCount=\"2\"/>"
    "<Package releaseID=\"BIOS1\" packageType=\"LLXP\" path=\"/media/usb/Update Set/BIOS.BIN\">"
    "<Status state=\"complete\" code=\"2\" status=\"2\"/><ExeCmd/><PkgLog code=\"2\">x</PkgLog></Package>"
    "<Package releaseID=\"NIC1\" path=\"/media/usb/Update Set/nic.BIN\">"
    "<Status state=\"complete\" code=\"2\" status=\"3\"/><ExeCmd/></Package>"
    "<Package releaseID=\"TOOLS\" path=\"/b/tools.tar.gz\">"
    "<Status state=\"complete\" code=\"1\" status=\"5\"/><ExeCmd/><PkgLog code=\"1\" "
    "osErrCode=\"13\">e</PkgLog>"
    "</Package>"
    "<Package releaseID=\"AGENT\" path=\"/b/agent.rpm\"><Status state=\"complete\" code=\"6\" "
    "status=\"1\"/><ExeCmd/>"
    "<PkgLog code=\"6\" osErrCode=\"1\">rpm said no</PkgLog></Package>"
    "<Package path=\"/b/gone.BIN\"><Status state=\"missing\"/><ExeCmd/></Package>"
    "<Package releaseID=\"NOW\" packageType=\"gz\" path=\"/b/now.BIN\"><Status "
    "state=\"in-progress\"/><ExeCmd/>"
    "</Package>"
    "</BundleLog>";

TEST(SummaryTableTest, ShowsSettingsEveryPackageAndTheStatusWithItsMessage) {
    EXPECT_EQ(
        "  Update    fw-1\n"
        "  Time      2024-03-05T07:08:09Z\n"
        "  Bundle    /media/usb/Update Set/  (bundle.xml)\n"
        "  Applies   operating system: yes, server model: yes\n"
        "  Progress  40%\n"
        "  Reboots   2\n"
        "\n"
        "  Package  Kind     State        Code  Result                          File\n"
        "  BIOS1    XUP      complete     2     done after the reboot           BIOS.BIN\n"
        "  NIC1     XUP      complete     2     reboot required                 nic.BIN\n"
        "  TOOLS    tarball  complete     1     failed, error code 13           tools.tar.gz\n"
        "  AGENT    RPM      complete     6     rpm -i failed with exit code 1  agent.rpm\n"
        "  -        XUP      missing      -     package file missing            gone.BIN\n"
        "  NOW      tarball  in-progress  -     started, no result yet          now.BIN\n"
        "\n"
        "  Status    3084 (failed): One or more Update Packages require a reboot, but one or more other "
        "packages "
        "failed during execution.\n",
        SummaryTable::format(AnswerDocument(kLog)));
}

TEST(SummaryTableTest, StatusZeroReadsAsSuccessAndAnUnreadableStatusNeverDoes) {
    EXPECT_EQ(
        "  Status    0 (success): Success.\n",
        SummaryTable::format(AnswerDocument("<BundleLog><SMStatus result=\"0\" state=\"2\"/></BundleLog>")));
    for (const char* pszLog : {"<BundleLog/>", "<BundleLog><SMStatus/></BundleLog>",
                               "<BundleLog><SMStatus result=\"0x\"/></BundleLog>"}) {
        EXPECT_EQ("  Status    unreadable (failed)\n", SummaryTable::format(AnswerDocument(pszLog)))
            << pszLog;
    }
}

TEST(SummaryTableTest, OtherAnswersListTheirEntries) {
    EXPECT_EQ(
        "Functions:\n  update\n  resume\n",
        SummaryTable::format(AnswerDocument(
            "<Functions>\n\t<Function name='update' />\n\t<Function name='resume' />\n</Functions>\n")));
    EXPECT_EQ(
        "Capabilities:\n  force\n  reboot\n",
        SummaryTable::format(AnswerDocument("<Capabilities>\n\t<force/>\n\t<reboot/>\n</Capabilities>\n")));
}

TEST(SummaryTableTest, PackageCodesHaveTheirMeanings) {
    struct Case {
        int nCode;
        const char* pszMeaning;
    };
    const Case kCases[] = {{0, "success"},
                           {1, "failed"},
                           {2, "reboot required"},
                           {3, "skipped"},
                           {4, "runs again after a reboot"},
                           {15, "power cycle required"},
                           {21, "not applied"},
                           {23, "not applied"},
                           {-1, "killed or no exit status"},
                           {7, "signature not verified"},
                           {99, ""}};
    for (const Case& c : kCases)
        EXPECT_EQ(c.pszMeaning, SummaryTable::packageCodeMeaning(c.nCode)) << c.nCode;
}

}  // namespace
