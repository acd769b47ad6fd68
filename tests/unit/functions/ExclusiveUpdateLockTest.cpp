#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "functions/ExclusiveUpdateLock.h"
#include "support/TempDir.h"

namespace {

class ExclusiveUpdateLockTest : public ::testing::Test {
protected:
    kivo_test::TempDir m_oDir{"lock"};
    std::string m_sLock = m_oDir.path() + "/kivo.tmp";
};

TEST_F(ExclusiveUpdateLockTest, HolderCreatesPrivateFileAndDeletesItOnRelease) {
    ExclusiveUpdateLock oLock(m_sLock);
    ASSERT_TRUE(oLock.acquire());
    EXPECT_TRUE(oLock.held());
    struct stat oStat;
    ASSERT_EQ(0, ::lstat(m_sLock.c_str(), &oStat));
    EXPECT_TRUE(S_ISREG(oStat.st_mode));
    EXPECT_EQ(0600u, oStat.st_mode & 07777);
    EXPECT_NE(0, ::fcntl(oLock.handle(), F_GETFD) & FD_CLOEXEC);

    oLock.release();
    EXPECT_FALSE(oLock.held());
    EXPECT_EQ(-1, oLock.handle());
    EXPECT_NE(0, ::access(m_sLock.c_str(), F_OK));
}

TEST_F(ExclusiveUpdateLockTest, SecondObjectInSameProcessIsRefusedUntilRelease) {
    ExclusiveUpdateLock oFirst(m_sLock);
    ExclusiveUpdateLock oSecond(m_sLock);
    ASSERT_TRUE(oFirst.acquire());
    EXPECT_FALSE(oSecond.acquire());
    EXPECT_FALSE(oSecond.held());
    oFirst.release();
    EXPECT_TRUE(oSecond.acquire());
}

TEST_F(ExclusiveUpdateLockTest, AcquireTwiceKeepsTheLock) {
    ExclusiveUpdateLock oLock(m_sLock);
    ASSERT_TRUE(oLock.acquire());
    const int hFirst = oLock.handle();
    EXPECT_TRUE(oLock.acquire());
    EXPECT_EQ(hFirst, oLock.handle());
}

TEST_F(ExclusiveUpdateLockTest, ClosingAnotherDescriptorOfTheFileKeepsTheLock) {
    ExclusiveUpdateLock oLock(m_sLock);
    ASSERT_TRUE(oLock.acquire());
    // A classic record lock would be dropped here for the whole process.
    const int hOther = ::open(m_sLock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(hOther, 0);
    ::close(hOther);
    ExclusiveUpdateLock oSecond(m_sLock);
    EXPECT_FALSE(oSecond.acquire());
}

TEST_F(ExclusiveUpdateLockTest, DestructorReleases) {
    {
        ExclusiveUpdateLock oLock(m_sLock);
        ASSERT_TRUE(oLock.acquire());
    }
    EXPECT_NE(0, ::access(m_sLock.c_str(), F_OK));
    ExclusiveUpdateLock oNext(m_sLock);
    EXPECT_TRUE(oNext.acquire());
}

TEST_F(ExclusiveUpdateLockTest, ReleaseWithoutHoldingLeavesForeignFileAlone) {
    ExclusiveUpdateLock oHolder(m_sLock);
    ASSERT_TRUE(oHolder.acquire());
    ExclusiveUpdateLock oOther(m_sLock);
    EXPECT_FALSE(oOther.acquire());
    oOther.release();
    EXPECT_EQ(0, ::access(m_sLock.c_str(), F_OK));
    EXPECT_TRUE(oHolder.held());
}

TEST_F(ExclusiveUpdateLockTest, LockInAnotherProcessIsRefused) {
    int aToChild[2];
    int aToParent[2];
    ASSERT_EQ(0, ::pipe(aToChild));
    ASSERT_EQ(0, ::pipe(aToParent));
    const pid_t nPid = ::fork();
    ASSERT_GE(nPid, 0);
    if (nPid == 0) {
        ExclusiveUpdateLock oLock(m_sLock);
        const char cTaken = oLock.acquire() ? 'y' : 'n';
        (void)!::write(aToParent[1], &cTaken, 1);
        char cGo;
        (void)!::read(aToChild[0], &cGo, 1);
        oLock.release();
        ::_exit(0);
    }
    char cTaken = 0;
    ASSERT_EQ(1, ::read(aToParent[0], &cTaken, 1));
    ASSERT_EQ('y', cTaken);
    {
        ExclusiveUpdateLock oLock(m_sLock);
        EXPECT_FALSE(oLock.acquire());
    }
    const char cGo = 'g';
    ASSERT_EQ(1, ::write(aToChild[1], &cGo, 1));
    int nStatus = 0;
    ASSERT_EQ(nPid, ::waitpid(nPid, &nStatus, 0));
    ExclusiveUpdateLock oLock(m_sLock);
    EXPECT_TRUE(oLock.acquire());
    for (int h : {aToChild[0], aToChild[1], aToParent[0], aToParent[1]}) ::close(h);
}

// Files that must never be locked: a planted link, a shared writable file, a directory.
TEST_F(ExclusiveUpdateLockTest, UntrustedLockFilesAreRefused) {
    const std::string sTargetFile = m_oDir.path() + "/target";
    struct Case {
        const char* pszName;
        void (*pPrepare)(const std::string& sLock, const std::string& sTarget);
        bool bTargetExists;  // afterwards; a followed link would create it
    };
    const Case aCases[] = {
        {"symbolic link to a missing file",
         [](const std::string& sLock, const std::string& sTarget) {
             ASSERT_EQ(0, ::symlink(sTarget.c_str(), sLock.c_str()));
         },
         false},
        {"symbolic link to an existing file",
         [](const std::string& sLock, const std::string& sTarget) {
             const int h = ::open(sTarget.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(h, 0);
             ::close(h);
             ASSERT_EQ(0, ::symlink(sTarget.c_str(), sLock.c_str()));
         },
         true},
        {"group-writable file",
         [](const std::string& sLock, const std::string&) {
             const int h = ::open(sLock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(h, 0);
             ASSERT_EQ(0, ::fchmod(h, 0620));
             ::close(h);
         },
         false},
        {"world-writable file (the old 0222 mode)",
         [](const std::string& sLock, const std::string&) {
             const int h = ::open(sLock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(h, 0);
             ASSERT_EQ(0, ::fchmod(h, 0222));
             ::close(h);
         },
         false},
        {"directory",
         [](const std::string& sLock, const std::string&) { ASSERT_EQ(0, ::mkdir(sLock.c_str(), 0700)); },
         false},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        ::unlink(sTargetFile.c_str());
        ::unlink(m_sLock.c_str());
        ::rmdir(m_sLock.c_str());
        oCase.pPrepare(m_sLock, sTargetFile);
        ExclusiveUpdateLock oLock(m_sLock);
        EXPECT_FALSE(oLock.acquire());
        EXPECT_FALSE(oLock.held());
        EXPECT_EQ(oCase.bTargetExists, ::access(sTargetFile.c_str(), F_OK) == 0);
    }
}

TEST_F(ExclusiveUpdateLockTest, FileOwnedByAnotherUserIsRefused) {
    const int h = ::open(m_sLock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(h, 0);
    const int nChown = ::fchown(h, 65534, 65534);
    ::close(h);
    if (nChown != 0) GTEST_SKIP() << "cannot give a file to another user here";
    ExclusiveUpdateLock oLock(m_sLock);
    EXPECT_FALSE(oLock.acquire());
}

TEST_F(ExclusiveUpdateLockTest, MissingDirectoryCountsAsNotTaken) {
    ExclusiveUpdateLock oLock(m_oDir.path() + "/missing/kivo.tmp");
    EXPECT_FALSE(oLock.acquire());
    EXPECT_FALSE(oLock.held());
}

// Shared between the racing processes.
struct RaceBoard {
    std::atomic<int> nHolders;
    std::atomic<int> nMaxHolders;
    std::atomic<long> nAcquired;
};

void raceThread(RaceBoard* pBoard, const std::string& sLock, int nRounds) {
    for (int i = 0; i < nRounds; ++i) {
        ExclusiveUpdateLock oLock(sLock);
        if (!oLock.acquire()) {
            std::this_thread::yield();
            continue;
        }
        const int nNow = pBoard->nHolders.fetch_add(1) + 1;
        int nMax = pBoard->nMaxHolders.load();
        while (nNow > nMax && !pBoard->nMaxHolders.compare_exchange_weak(nMax, nNow)) {
        }
        pBoard->nAcquired.fetch_add(1);
        std::this_thread::yield();
        pBoard->nHolders.fetch_sub(1);
        oLock.release();
    }
}

TEST_F(ExclusiveUpdateLockTest, RacingProcessesAndThreadsNeverHoldTogether) {
    const int kProcesses = 4;
    const int kThreads = 4;
    const int kRounds = 1500;
    void* pShared =
        ::mmap(nullptr, sizeof(RaceBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, pShared);
    RaceBoard* pBoard = new (pShared) RaceBoard{{0}, {0}, {0}};

    std::vector<pid_t> oChildren;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t nPid = ::fork();
        ASSERT_GE(nPid, 0);
        if (nPid == 0) {
            std::vector<std::thread> oThreads;
            for (int t = 0; t < kThreads; ++t) oThreads.emplace_back(raceThread, pBoard, m_sLock, kRounds);
            for (std::thread& oThread : oThreads) oThread.join();
            ::_exit(0);
        }
        oChildren.push_back(nPid);
    }
    for (pid_t nPid : oChildren) {
        int nStatus = 0;
        ASSERT_EQ(nPid, ::waitpid(nPid, &nStatus, 0));
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    EXPECT_EQ(1, pBoard->nMaxHolders.load());
    EXPECT_EQ(0, pBoard->nHolders.load());
    EXPECT_GT(pBoard->nAcquired.load(), kProcesses * kThreads);
    EXPECT_NE(0, ::access(m_sLock.c_str(), F_OK)) << "the last holder left the file behind";
    ::munmap(pShared, sizeof(RaceBoard));
}

}  // namespace

// A short call's lock keeps out every other taker; only a taker that waits for short calls gets the
// lock once it goes, and only within its bound. A full holder is not waited for.
TEST_F(ExclusiveUpdateLockTest, ShortCallsExcludeEveryTakerAndAreWaitedForWithinTheBound) {
    using std::chrono::milliseconds;
    ExclusiveUpdateLock oShort(m_sLock);
    ASSERT_TRUE(oShort.acquireForShortCall());
    ExclusiveUpdateLock oFull(m_sLock);
    ExclusiveUpdateLock oOtherShort(m_sLock);
    EXPECT_FALSE(oFull.acquire());
    EXPECT_FALSE(oOtherShort.acquireForShortCall());
    EXPECT_FALSE(oFull.acquireAfterShortCalls(milliseconds(50))) << "the bound is kept";

    std::thread oLetGo([&oShort] {
        std::this_thread::sleep_for(milliseconds(200));
        oShort.release();
    });
    EXPECT_TRUE(oFull.acquireAfterShortCalls(milliseconds(5000)));
    oLetGo.join();

    ExclusiveUpdateLock oWaiter(m_sLock);
    const auto oStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(oWaiter.acquireAfterShortCalls(milliseconds(5000)));
    EXPECT_LT(std::chrono::steady_clock::now() - oStart, milliseconds(2500)) << "no wait for a full holder";
    EXPECT_FALSE(oOtherShort.acquireForShortCall());
    oFull.release();
    EXPECT_TRUE(oOtherShort.acquireForShortCall());
}
