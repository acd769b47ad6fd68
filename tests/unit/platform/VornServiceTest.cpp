#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "vornsupt/VornService.h"
#include "vornsupt/VornThread.h"

using namespace VornSupport;

namespace {

using namespace std::chrono_literals;

class Service;

// Works a little, then stops the service: the way a worker ends a service run.
class Worker : public VornThread {
public:
    explicit Worker(Service& oService) : m_oService(oService) {}
    ~Worker() override { wait(); }
    int run() override;

private:
    Service& m_oService;
};

class Service : public VornService {
public:
    enum Mode { eWorkerStops, eStartItStops, eNobodyStops };

    explicit Service(Mode eMode) : VornService(true, ""), m_eMode(eMode) {}
    ~Service() override { m_pWorker.reset(); }

    std::atomic<int> m_nStopIts{0};
    std::atomic<bool> m_bWorked{false};
    std::thread::id m_oWorkerThread;

protected:
    int startIt(const VornString& /*sCommandLine*/) override {
        if (m_eMode == eWorkerStops) {
            m_pWorker = std::make_unique<Worker>(*this);
            m_pWorker->start();
        } else if (m_eMode == eStartItStops) {
            stop();
        }
        return 7;
    }
    int stopIt() override {
        ++m_nStopIts;
        return 0;
    }

private:
    Mode m_eMode;
    std::unique_ptr<Worker> m_pWorker;
};

int Worker::run() {
    m_oService.m_oWorkerThread = std::this_thread::get_id();
    std::this_thread::sleep_for(50ms);
    m_oService.m_bWorked = true;
    m_oService.stop();
    return 0;
}

TEST(VornServiceTest, StartReturnsOnlyAfterTheWorkerStopsTheService) {
    Service oService(Service::eWorkerStops);
    EXPECT_EQ(7, oService.start("", true));
    EXPECT_TRUE(oService.m_bWorked);
    EXPECT_NE(std::this_thread::get_id(), oService.m_oWorkerThread);
    EXPECT_EQ(1, oService.m_nStopIts);
}

TEST(VornServiceTest, StopBeforeStartBlocksIsNotLost) {
    Service oInside(Service::eStartItStops);
    EXPECT_EQ(7, oInside.start("", false));
    Service oBefore(Service::eNobodyStops);
    oBefore.stop();
    EXPECT_EQ(7, oBefore.start("", true));
}

TEST(VornServiceTest, EachStartWaitsForItsOwnStop) {
    Service oService(Service::eStartItStops);
    oService.start("", true);
    Service oWaiting(Service::eNobodyStops);
    auto oDone = std::async(std::launch::async, [&oWaiting] { return oWaiting.start("", true); });
    EXPECT_EQ(std::future_status::timeout, oDone.wait_for(100ms));
    oWaiting.stop();
    oWaiting.stop();
    EXPECT_EQ(7, oDone.get());
    EXPECT_EQ(2, oWaiting.m_nStopIts);
}

class Counter : public VornThread {
public:
    ~Counter() override { wait(); }
    int run() override {
        std::this_thread::sleep_for(30ms);
        m_oRunThread = std::this_thread::get_id();
        ++m_nRuns;
        return 0;
    }
    std::atomic<int> m_nRuns{0};
    std::thread::id m_oRunThread;
};

TEST(VornThreadTest, StartRunsRunOnANewThreadOnce) {
    Counter oThread;
    oThread.wait();
    ASSERT_TRUE(oThread.start());
    EXPECT_FALSE(oThread.start());
    oThread.wait();
    EXPECT_EQ(1, oThread.m_nRuns);
    EXPECT_NE(std::this_thread::get_id(), oThread.m_oRunThread);
    oThread.wait();
}

}  // namespace
