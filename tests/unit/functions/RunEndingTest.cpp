#include <gtest/gtest.h>

#include <stdexcept>

#include "functions/RunEnding.h"
#include "vocabulary/StatusCodes.h"

namespace {

using Next = RunEnding::Next;

struct Case {
    const char* pszName;
    bool bResume;
    int nRunStatus;
    int nRebootCount;
    bool bAutoReboot;
    bool bContinueOnFailure;
    Next eNext;
    int nStatus;
    bool bSaveAtOnce;
    bool bComplete;
    bool bSave;
};

// clang-format off
const Case kCases[] = {
    // An update that ends without a reboot.
    {"success", false, SMSTATUS_SUCCESS, 0, true, false, Next::eFinish, SMSTATUS_SUCCESS, false, false, false},
    {"failure", false, SMSTATUS_PACKAGE_FAILED, 0, true, false, Next::eFinish, SMSTATUS_PACKAGE_FAILED, false, false, false},
    {"continued", false, SMSTATUS_CONTINUED_AFTER_FAILURE, 0, true, true, Next::eFinish, SMSTATUS_CONTINUED_AFTER_FAILURE, false, false, false},
    {"power cycle", false, SMSTATUS_POWER_CYCLE_REQUIRED, 0, true, false, Next::eFinish, SMSTATUS_POWER_CYCLE_REQUIRED, false, false, false},
    {"skipped", false, SMSTATUS_PACKAGES_SKIPPED, 0, false, false, Next::eFinish, SMSTATUS_PACKAGES_SKIPPED, false, false, false},
    // A reboot when allowed and under the limit; otherwise the update ends complete.
    {"reboot required, allowed", false, SMSTATUS_REBOOT_REQUIRED, 0, true, false, Next::eReboot, SMSTATUS_REBOOT_REQUIRED, false, false, false},
    {"reboot required, third reboot", false, SMSTATUS_REBOOT_REQUIRED, 2, true, false, Next::eReboot, SMSTATUS_REBOOT_REQUIRED, false, false, false},
    {"reboot required, limit reached", false, SMSTATUS_REBOOT_REQUIRED, 3, true, false, Next::eFinish, SMSTATUS_REBOOT_REQUIRED, false, true, true},
    {"reboot required, not allowed", false, SMSTATUS_REBOOT_REQUIRED, 0, false, false, Next::eFinish, SMSTATUS_REBOOT_REQUIRED, false, true, true},
    {"resume required, allowed", false, SMSTATUS_RESUME_REQUIRED, 1, true, false, Next::eReboot, SMSTATUS_RESUME_REQUIRED, false, false, false},
    {"resume required, not allowed", false, SMSTATUS_RESUME_REQUIRED, 0, false, false, Next::eFinish, SMSTATUS_RESUME_REQUIRED, false, true, false},
    // 3084: with reboots allowed the failures decide the status, and the machine still reboots.
    {"reboot with failures, stop", false, SMSTATUS_REBOOT_WITH_FAILURES, 0, true, false, Next::eReboot, SMSTATUS_PACKAGE_FAILED, false, false, false},
    {"reboot with failures, continue", false, SMSTATUS_REBOOT_WITH_FAILURES, 0, true, true, Next::eReboot, SMSTATUS_CONTINUED_AFTER_FAILURE, false, false, false},
    {"reboot with failures, limit", false, SMSTATUS_REBOOT_WITH_FAILURES, 3, true, true, Next::eFinish, SMSTATUS_CONTINUED_AFTER_FAILURE, false, true, true},
    {"reboot with failures, not allowed", false, SMSTATUS_REBOOT_WITH_FAILURES, 0, false, true, Next::eFinish, SMSTATUS_REBOOT_WITH_FAILURES, false, true, true},
    // Statuses that end nothing: a refused or broken run.
    {"not applicable", false, SMSTATUS_NOT_APPLICABLE, 0, true, false, Next::eNothing, SMSTATUS_NOT_APPLICABLE, false, false, false},
    {"signature", false, SMSTATUS_SIGNATURE_FAILED, 0, true, false, Next::eNothing, SMSTATUS_SIGNATURE_FAILED, false, false, false},
    // A resume saves first; past the limit the update fails.
    {"resume success", true, SMSTATUS_SUCCESS, 1, true, false, Next::eFinish, SMSTATUS_SUCCESS, false, false, false},
    {"resume failure", true, SMSTATUS_PACKAGE_FAILED, 1, true, false, Next::eFinish, SMSTATUS_PACKAGE_FAILED, false, false, false},
    {"resume reboot again", true, SMSTATUS_REBOOT_REQUIRED, 1, true, false, Next::eReboot, SMSTATUS_REBOOT_REQUIRED, true, false, false},
    {"resume resume again", true, SMSTATUS_RESUME_REQUIRED, 2, true, false, Next::eReboot, SMSTATUS_RESUME_REQUIRED, true, false, false},
    {"resume limit reached", true, SMSTATUS_RESUME_REQUIRED, 3, true, false, Next::eFinish, SMSTATUS_PACKAGE_FAILED, true, true, true},
    {"resume reboot not allowed", true, SMSTATUS_REBOOT_REQUIRED, 1, false, false, Next::eFinish, SMSTATUS_REBOOT_REQUIRED, true, true, true},
    // A resume reboots for 3084 as update does when reboots are allowed.
    {"resume 3084, stop", true, SMSTATUS_REBOOT_WITH_FAILURES, 1, true, false, Next::eReboot, SMSTATUS_PACKAGE_FAILED, true, false, false},
    {"resume 3084, continue", true, SMSTATUS_REBOOT_WITH_FAILURES, 1, true, true, Next::eReboot, SMSTATUS_CONTINUED_AFTER_FAILURE, true, false, false},
    {"resume 3084, limit", true, SMSTATUS_REBOOT_WITH_FAILURES, 3, true, true, Next::eFinish, SMSTATUS_PACKAGE_FAILED, true, true, true},
    {"resume 3084, not allowed", true, SMSTATUS_REBOOT_WITH_FAILURES, 1, false, true, Next::eNothing, SMSTATUS_REBOOT_WITH_FAILURES, false, false, false},
    {"resume continued", true, SMSTATUS_CONTINUED_AFTER_FAILURE, 1, true, true, Next::eNothing, SMSTATUS_CONTINUED_AFTER_FAILURE, false, false, false},
};
// clang-format on

TEST(RunEndingTest, DecisionAfterTheBundleRan) {
    for (const Case& c : kCases) {
        const RunSettings oSettings{[&] { return c.nRebootCount; }, [&] { return c.bAutoReboot; },
                                    [&] { return c.bContinueOnFailure; }};
        const RunEnding oEnding = decideRunEnding(c.bResume, c.nRunStatus, oSettings);
        EXPECT_EQ(static_cast<int>(c.eNext), static_cast<int>(oEnding.eNext)) << c.pszName;
        EXPECT_EQ(c.nStatus, oEnding.nStatus) << c.pszName;
        EXPECT_EQ(c.bSaveAtOnce, oEnding.bSaveAtOnce) << c.pszName;
        EXPECT_EQ(c.bComplete, oEnding.bCompleteBeforeFinish) << c.pszName;
        EXPECT_EQ(c.bSave, oEnding.bSaveBeforeFinish) << c.pszName;
    }
}

// The settings are read only when the decision needs them: reading one can throw.
TEST(RunEndingTest, SettingsAreReadOnlyWhenNeeded) {
    const auto fnNever = []() -> bool { throw std::runtime_error("read"); };
    const RunSettings oUnreadable{[]() -> int { throw std::runtime_error("read"); }, fnNever, fnNever};
    for (const int nStatus : {SMSTATUS_SUCCESS, SMSTATUS_PACKAGE_FAILED, SMSTATUS_NOT_APPLICABLE}) {
        EXPECT_NO_THROW(decideRunEnding(false, nStatus, oUnreadable)) << nStatus;
        EXPECT_NO_THROW(decideRunEnding(true, nStatus, oUnreadable)) << nStatus;
    }
    // Past the limit whether reboots are allowed does not matter.
    const RunSettings oAtLimit{[] { return kMaxRebootsPerUpdate; }, fnNever, fnNever};
    EXPECT_EQ(SMSTATUS_PACKAGE_FAILED, decideRunEnding(true, SMSTATUS_REBOOT_REQUIRED, oAtLimit).nStatus);
}

}  // namespace
