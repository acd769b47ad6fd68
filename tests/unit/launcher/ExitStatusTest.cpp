#include <gtest/gtest.h>

#include "ExitStatus.h"

namespace {

TEST(ExitStatusTest, EveryStatusCodeHasItsExitCode) {
    struct Case {
        int nStatus;
        LauncherExit eExit;
    };
    const Case kCases[] = {
        {0, kExitSuccess},
        {3072, kExitFailed},
        {3073, kExitRebootRequired},
        {3074, kExitRebootRequired},
        {3075, kExitFailed},
        {3076, kExitNotApplied},
        {3077, kExitInProgress},
        {3078, kExitRebootRequired},
        {3079, kExitFailed},
        {3080, kExitNotApplied},
        {3081, kExitFailed},
        {3082, kExitRebootRequired},
        {3083, kExitRebootRequired},
        {3084, kExitFailed},
        {3085, kExitFailed},
        {3086, kExitFailed},
        {3087, kExitNotApplied},
        {3088, kExitNotApplied},
        {3089, kExitFailed},
        {3090, kExitFailed},
        {3091, kExitFailed},
        {3092, kExitFailed},
        {3093, kExitRebootRequired},
        // Codes without a meaning are never a success.
        {-1, kExitFailed},
        {1, kExitFailed},
        {3071, kExitFailed},
        {3094, kExitFailed},
        {12345, kExitFailed},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(c.eExit, ExitStatus::forStatus(c.nStatus)) << "status " << c.nStatus;
    }
}

TEST(ExitStatusTest, ExitCodesAreDistinctAndNamed) {
    const LauncherExit kAll[] = {kExitSuccess, kExitNoAnswer,       kExitUsage,      kExitLauncher,
                                 kExitFailed,  kExitRebootRequired, kExitInProgress, kExitNotApplied};
    for (size_t i = 0; i < sizeof kAll / sizeof kAll[0]; ++i) {
        EXPECT_EQ(static_cast<int>(i), static_cast<int>(kAll[i]));
        EXPECT_STRNE("unknown", ExitStatus::meaning(kAll[i])) << kAll[i];
    }
}

}  // namespace
