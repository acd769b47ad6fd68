#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "UpdateLockProbe.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "unit/platform/PlatformTestSupport.h"

namespace {

using launcher_test::HeldLock;

TEST(UpdateLockProbeTest, SeesALockWithoutTakingIt) {
    const kivo_test::TempDir oDir;
    const std::string sFile = oDir / "kivo.tmp";
    const UpdateLockProbe oProbe(sFile);
    EXPECT_FALSE(oProbe.held()) << "no lock file";

    std::ofstream(sFile).put('\0');
    EXPECT_FALSE(oProbe.held()) << "lock file without a lock";
    {
        const HeldLock oLock(sFile, F_OFD_SETLK);
        ASSERT_TRUE(oLock.held());
        EXPECT_TRUE(oProbe.held()) << "lock held in this process";
        EXPECT_TRUE(oProbe.held()) << "asking does not drop it";
        const HeldLock oSecond(sFile, F_OFD_SETLK);
        EXPECT_FALSE(oSecond.held()) << "the probe must not have taken or broken the lock";
    }
    EXPECT_FALSE(oProbe.held()) << "lock given up";

    // A lock of another process, as a running update in another launcher holds it. The child
    // says when it holds the lock on one pipe and waits on the other for the end.
    int aHeld[2];
    int aDone[2];
    ASSERT_EQ(0, ::pipe(aHeld));
    ASSERT_EQ(0, ::pipe(aDone));
    const pid_t nChild = ::fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0) {
        const HeldLock oLock(sFile, F_SETLK);
        char c = oLock.held() ? 'y' : 'n';
        if (::write(aHeld[1], &c, 1) != 1) _exit(1);
        _exit(::read(aDone[0], &c, 1) == 1 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(1, ::read(aHeld[0], &c, 1));
    EXPECT_EQ('y', c);
    EXPECT_TRUE(oProbe.held()) << "lock held by another process";
    ASSERT_EQ(1, ::write(aDone[1], "x", 1));
    int nStatus = 0;
    ::waitpid(nChild, &nStatus, 0);
    for (int hPipe : {aHeld[0], aHeld[1], aDone[0], aDone[1]}) ::close(hPipe);
    EXPECT_FALSE(oProbe.held());

    const std::string sLink = oDir / "link.tmp";
    std::filesystem::create_symlink(sFile, sLink);
    const HeldLock oLock(sFile, F_OFD_SETLK);
    EXPECT_FALSE(UpdateLockProbe(sLink).held()) << "a symbolic link is not the lock file";
}

}  // namespace
