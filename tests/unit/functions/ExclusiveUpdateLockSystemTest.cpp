#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "functions/ExclusiveUpdateLock.h"
#include "unit/functions/SandboxGuard.h"

namespace {

TEST(ExclusiveUpdateLockSystemTest, DefaultLockLivesInVarLockWhileHeld) {
    KIVO_REQUIRE_SANDBOX();
    EXPECT_STREQ("/var/lock/kivo.tmp", ExclusiveUpdateLock::kDefaultFileName);
    ExclusiveUpdateLock oLock;
    EXPECT_EQ("/var/lock/kivo.tmp", oLock.fileName());
    ASSERT_TRUE(oLock.acquire());
    struct stat oStat;
    ASSERT_EQ(0, ::lstat("/var/lock/kivo.tmp", &oStat));
    EXPECT_TRUE(S_ISREG(oStat.st_mode));
    EXPECT_EQ(0600u, oStat.st_mode & 07777);

    ExclusiveUpdateLock oSecond;
    EXPECT_FALSE(oSecond.acquire());
    oLock.release();
    EXPECT_NE(0, ::access("/var/lock/kivo.tmp", F_OK));
    EXPECT_TRUE(oSecond.acquire());
}

TEST(ExclusiveUpdateLockSystemTest, PlantedLinkInVarLockIsNotFollowed) {
    KIVO_REQUIRE_SANDBOX();
    ASSERT_EQ(0, ::symlink("/var/log/planted", "/var/lock/kivo.tmp"));
    ExclusiveUpdateLock oLock;
    EXPECT_FALSE(oLock.acquire());
    EXPECT_NE(0, ::access("/var/log/planted", F_OK));
    ::unlink("/var/lock/kivo.tmp");
}

}  // namespace
