#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "unit/xmllog/XmllogTestSupport.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"

using VornSupport::VornException;
using xmllogtest::attribute;
using xmllogtest::content;

namespace {

struct StatusCase {
    int nCode;
    int nSeverity;
    const char* pszMessage;
};

const char kResume[] =
    "Not all update packages executed.  System reboot required, and update resumed, to execute remaining "
    "update "
    "packages.";

const StatusCase kStatusCases[] = {
    {SMSTATUS_SUCCESS, 2, ""},
    {SMSTATUS_PACKAGE_FAILED, 5, "Update Package failed during execution."},
    {SMSTATUS_REBOOT_REQUIRED, 3,
     "All update packages executed successfully.  System reboot required for updates to be applied."},
    {SMSTATUS_RESUME_REQUIRED, 3, kResume},
    {SMSTATUS_PACKAGE_MISSING, 4, "Bundle references a missing update package.  Bundle not executed."},
    {SMSTATUS_NOT_APPLICABLE, 3, "Bundle does not apply to the current OS or system.  Bundle not executed."},
    {SMSTATUS_UPDATE_IN_PROGRESS, 4, "System update is in progress."},
    {SMSTATUS_RESUME_REQUIRED_ALT, 3, kResume},
    {SMSTATUS_UNKNOWN_EXCEPTION, 4, "Unknown exception occurred during system update."},
    {SMSTATUS_NO_UPDATE_IN_PROGRESS, 0,
     "Unable to resume system update, or retrieve progress.  No system update is in progress."},
    {SMSTATUS_DEFINITION_MISSING, 4, "Definition file bundle.xml missing for package."},
    {SMSTATUS_REBOOTING, 3,
     "All update packages executed successfully.  System reboot required for updates to be applied.  "
     "Rebooting the "
     "system automatically."},
    {SMSTATUS_RESUME_REBOOTING, 4,
     "Not all update packages executed.  System reboot required, and update resumed, to execute remaining "
     "update "
     "packages.  Rebooting the system automatically."},
    {SMSTATUS_REBOOT_WITH_FAILURES, 1,
     "One or more Update Packages require a reboot, but one or more other packages failed during execution."},
    {SMSTATUS_CONTINUED_AFTER_FAILURE, 5,
     "One or more Update Packages failed during execution, but the update continued running to the end."},
    {SMSTATUS_MSI_ENGINE_MISSING, 4,
     "MSI engine upgrade is needed, but the upgrade package was not provided."},
    {SMSTATUS_PACKAGES_SKIPPED, 3,
     "One or more Update Packages within the System Update Set were skipped. This could be because the "
     "package was "
     "an MSI Installation, and MSI's are allowed only when deploying Zetadmin to a target system."},
    {SMSTATUS_PACKAGES_NOT_APPLIED, 3,
     "One or more Update Packages within the System Update Set was not applied."},
    {SMSTATUS_RESUME_FAILED, 4, "Unable to resume update after reboot."},
    {SMSTATUS_MAY_NOT_HAVE_APPLIED, 4,
     "One or more Update Packages in the System Update Set may not have applied."},
    {SMSTATUS_MAY_HAVE_APPLIED, 3,
     "All the Update Packages within the System Update Set may have applied successfully."},
    {SMSTATUS_SIGNATURE_FAILED, 4, "Update Packages failed the signature verification."},
    {SMSTATUS_POWER_CYCLE_REQUIRED, 3,
     "All the update Packages applied successfully. Container Power Cycle is required for update."},
    {3071, 1, "Unknown status"},
    {3094, 1, "Unknown status"},
    {-1, 1, "Unknown status"},
    {1, 1, "Unknown status"},
    {12345, 1, "Unknown status"},
};

TEST(SMStatusTest, CodesAreNumberedInTableOrder) {
    EXPECT_EQ(3072, SMSTATUS_PACKAGE_FAILED);
    for (size_t i = 1; i + 5 < sizeof kStatusCases / sizeof kStatusCases[0]; ++i) {
        EXPECT_EQ(3071 + static_cast<int>(i), kStatusCases[i].nCode) << "row " << i;
    }
}

TEST(SMStatusTest, EveryCodeHasItsExactMessageAndSeverity) {
    for (const StatusCase& oCase : kStatusCases) {
        EXPECT_STREQ(oCase.pszMessage, BAXMLDoc::SMStatusString(oCase.nCode)) << "code " << oCase.nCode;
        EXPECT_EQ(oCase.nSeverity, BAXMLDoc::SMStatusSeverity(oCase.nCode)) << "code " << oCase.nCode;
    }
}

TEST(SMStatusTest, RecordingWritesCodeSeverityTwiceAndMessage) {
    for (const StatusCase& oCase : kStatusCases) {
        BAXMLDoc oDoc;
        oDoc.SMStatus(oCase.nCode);
        xmlNodePtr oStatus = oDoc.getFirstNode(UPDATE_LOG_SMSTATUS_XPATH);
        EXPECT_EQ(std::to_string(oCase.nCode), attribute(oStatus, "result")) << "code " << oCase.nCode;
        EXPECT_EQ(std::to_string(oCase.nSeverity), attribute(oStatus, "state")) << "code " << oCase.nCode;
        EXPECT_EQ(std::to_string(oCase.nSeverity), attribute(oStatus, "status")) << "code " << oCase.nCode;
        EXPECT_EQ(oCase.pszMessage, content(oStatus)) << "code " << oCase.nCode;
        EXPECT_EQ(oCase.nCode, oDoc.SMStatus()) << "code " << oCase.nCode;
        EXPECT_EQ(oCase.nCode == 0, oStatus->children == nullptr) << "code " << oCase.nCode;
    }
}

TEST(SMStatusTest, RebootFlagTurnsRebootCodesIntoTheirRebootingForms) {
    struct Case {
        const char* pszReboot;
        int nGiven;
        int nStored;
        int nSeverity;
    } const aCases[] = {
        {"true", 3073, 3082, 3},  {"true", 3074, 3083, 4},  {"true", 3072, 3072, 5},  {"true", 3078, 3078, 3},
        {"false", 3073, 3073, 3}, {"false", 3074, 3074, 3}, {nullptr, 3073, 3073, 3}, {"", 3074, 3074, 3},
    };
    for (const Case& oCase : aCases) {
        BAXMLDoc oDoc;
        if (oCase.pszReboot != nullptr) {
            oDoc.bundlePath("/b");
            if (*oCase.pszReboot != '\0') {
                oDoc.setStringAttribute(UPDATE_LOG_BUNDLESETTINGS_XPATH, "reboot", oCase.pszReboot);
            }
        }
        oDoc.SMStatus(oCase.nGiven);
        const std::string sCase = std::string("reboot ") +
                                  (oCase.pszReboot ? oCase.pszReboot : "<no settings>") + " code " +
                                  std::to_string(oCase.nGiven);
        EXPECT_EQ(oCase.nStored, oDoc.SMStatus()) << sCase;
        xmlNodePtr oStatus = oDoc.getFirstNode(UPDATE_LOG_SMSTATUS_XPATH);
        EXPECT_EQ(std::to_string(oCase.nSeverity), attribute(oStatus, "state")) << sCase;
        EXPECT_EQ(BAXMLDoc::SMStatusString(oCase.nStored), content(oStatus)) << sCase;
    }
}

TEST(SMStatusTest, MissingElementOrResultPropagates) {
    BAXMLDoc oDoc;
    xmlNodePtr oStatus = oDoc.getFirstNode(UPDATE_LOG_SMSTATUS_XPATH);
    xmlUnsetProp(oStatus, BAD_CAST "result");
    try {
        oDoc.SMStatus();
        ADD_FAILURE() << "no exception";
    } catch (const VornException& oError) {
        EXPECT_EQ("BAAnyXMLDoc::getStringAttribute: attribute not present: result", oError.message());
    }
    xmlUnlinkNode(oStatus);
    xmlFreeNode(oStatus);
    for (int nWhich = 0; nWhich < 2; ++nWhich) {
        try {
            if (nWhich == 0) {
                oDoc.SMStatus();
            } else {
                oDoc.SMStatus(3072);
            }
            ADD_FAILURE() << "no exception";
        } catch (const VornException& oError) {
            EXPECT_EQ("BAAnyXMLDoc::getFirstNode: Node does not exist", oError.message());
        }
    }
}

}  // namespace
