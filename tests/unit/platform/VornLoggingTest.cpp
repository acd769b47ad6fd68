#include <gtest/gtest.h>
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "unit/platform/PlatformTestSupport.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

// Installs a logger with the custom target for the test and collects its records.
class CapturedLog {
public:
    CapturedLog(int nLevel, int nTarget = VornLogging::cCustom) : m_oLogger("", nTarget, nLevel) {
        m_oLogger.setCustomSink([this](int nRecordLevel, const VornString& sRecord) {
            m_oRecords.emplace_back(nRecordLevel, sRecord);
        });
        m_pPrevious = VornLogging::setInstance(&m_oLogger);
    }
    ~CapturedLog() { VornLogging::setInstance(m_pPrevious); }

    const std::vector<std::pair<int, VornString>>& records() const { return m_oRecords; }

private:
    VornLogging m_oLogger;
    VornLogging* m_pPrevious;
    std::vector<std::pair<int, VornString>> m_oRecords;
};

TEST(VornLoggingTest, RecordIsWrittenWhenTheLoggerLevelIsAtLeastTheRecordLevel) {
    const int anLoggerLevels[] = {VornLogging::cOff, 0, 1, 2, 3, 4, 5, 9};
    const int anRecordLevels[] = {0, 1, 2, 3, 4, 5, 8, 9};
    for (const int nLoggerLevel : anLoggerLevels) {
        for (const int nRecordLevel : anRecordLevels) {
            SCOPED_TRACE("logger level " + std::to_string(nLoggerLevel) + ", record level " +
                         std::to_string(nRecordLevel));
            const CapturedLog oLog(nLoggerLevel);
            VLOG(nRecordLevel) << "Test::run: value |" << 42 << "| " << true;
            const bool bExpected = nLoggerLevel != VornLogging::cOff && nLoggerLevel >= nRecordLevel;
            ASSERT_EQ(bExpected ? 1u : 0u, oLog.records().size());
            if (bExpected) {
                EXPECT_EQ(nRecordLevel, oLog.records()[0].first);
                EXPECT_EQ("Test::run: value |42| true", oLog.records()[0].second);
            }
        }
    }
}

TEST(VornLoggingTest, RecordWithItsOwnPriorityKeepsItsLevelOutsideTheOSLog) {
    for (const int nLoggerLevel : {0, 1}) {
        SCOPED_TRACE(nLoggerLevel);
        const CapturedLog oLog(nLoggerLevel);
        VLOG_PRIORITY(1, LOG_NOTICE) << "Bundle::execute: routine";
        ASSERT_EQ(nLoggerLevel >= 1 ? 1u : 0u, oLog.records().size());
        if (nLoggerLevel >= 1) {
            EXPECT_EQ(1, oLog.records()[0].first);
        }
    }
}

TEST(VornLoggingTest, DroppedRecordDoesNotEvaluateItsOperands) {
    const CapturedLog oLog(3);
    int nEvaluations = 0;
    auto fCount = [&nEvaluations] { return ++nEvaluations; };
    VLOG(4) << fCount();
    EXPECT_EQ(0, nEvaluations);
    VLOG(3) << fCount();
    EXPECT_EQ(1, nEvaluations);
}

TEST(VornLoggingTest, EmptyTargetWritesNothing) {
    VornLogging oLogger("", 0, VornLogging::cDebug);
    EXPECT_FALSE(oLogger.isAccessAllowed());
    VornLogging* pPrevious = VornLogging::setInstance(&oLogger);
    EXPECT_FALSE(VornLogging::enabled(VornLogging::cUserOutput));
    VornLogging::setInstance(pPrevious);
}

TEST(VornLoggingTest, EnterMethodTracesAtLevelNine) {
    {
        const CapturedLog oLog(VornLogging::cDebug);
        {
            const VornLogging::EnterMethod oTrace("BAXMLDoc::saveTo");
            VLOG(3) << "inside";
        }
        ASSERT_EQ(3u, oLog.records().size());
        EXPECT_EQ(std::make_pair(9, VornString("Entering: BAXMLDoc::saveTo")), oLog.records()[0]);
        EXPECT_EQ("inside", oLog.records()[1].second);
        EXPECT_EQ(std::make_pair(9, VornString("Exiting: BAXMLDoc::saveTo")), oLog.records()[2]);
    }
    const CapturedLog oLog(8);
    { const VornLogging::EnterMethod oTrace("BAXMLDoc::saveTo"); }
    EXPECT_TRUE(oLog.records().empty());
}

TEST(VornLoggingTest, MethodNameOfKeepsTheClassAndTheMethod) {
    struct Case {
        const char* pszSignature;
        const char* pszName;
    };
    const Case aCases[] = {
        {"int BAXMLDoc::saveTo(const VornString&, bool)", "BAXMLDoc::saveTo"},
        {"virtual int BundlePackageMSI::execute(bool&)", "BundlePackageMSI::execute"},
        {"BAXMLDoc::BAXMLDoc()", "BAXMLDoc::BAXMLDoc"},
        {"virtual Bundle::~Bundle()", "Bundle::~Bundle"},
        {"bool BundleDefinition::validOS() const", "BundleDefinition::validOS"},
        {"void VornSupport::VornLogging::write(int, const VornString&)", "VornLogging::write"},
        {"std::map<std::__cxx11::basic_string<char>, int> A::b(std::pair<int, int>)", "A::b"},
        {"void getAbsolutePath(const VornString&, VornString&, bool)", "getAbsolutePath"},
    };
    for (const Case& oCase : aCases)
        EXPECT_EQ(oCase.pszName, methodNameOf(oCase.pszSignature)) << oCase.pszSignature;
}

struct TracedClass {
    static void tracedMethod(int) { KIVO_ENTER_METHOD(); }
};

TEST(VornLoggingTest, EnterMethodMacroTracesTheEnclosingClassAndMethod) {
    const CapturedLog oLog(VornLogging::cDebug);
    TracedClass::tracedMethod(0);
    ASSERT_EQ(2u, oLog.records().size());
    EXPECT_EQ("Entering: TracedClass::tracedMethod", oLog.records()[0].second);
    EXPECT_EQ("Exiting: TracedClass::tracedMethod", oLog.records()[1].second);
}

TEST(VornLoggingTest, DestroyedLoggerIsNoLongerInstalled) {
    VornLogging* pPrevious = nullptr;
    {
        VornLogging oLogger("", VornLogging::cCustom, VornLogging::cDebug);
        pPrevious = VornLogging::setInstance(&oLogger);
    }
    EXPECT_FALSE(VornLogging::enabled(VornLogging::cUserOutput));
    EXPECT_NE(nullptr, VornLogging::getInstance());
    VornLogging::setInstance(pPrevious);
}

TEST(VornLoggingTest, LoggerReplacedAndDeletedWhileOtherThreadsLogIsNeverUsedAfterwards) {
    // One thread installs and deletes loggers while others log: a record must never reach a
    // logger that was already taken out and deleted (AddressSanitizer shows any such use).
    std::atomic<bool> bStop{false};
    std::vector<std::thread> oWriters;
    for (int t = 0; t < 4; ++t) {
        oWriters.emplace_back([&bStop] {
            while (!bStop.load()) VLOG(3) << "record while loggers come and go";
        });
    }
    VornLogging* pPrevious = VornLogging::setInstance(nullptr);
    for (int i = 0; i < 2000; ++i) {
        auto pLogger = std::make_unique<VornLogging>("", VornLogging::cCustom, VornLogging::cDebug);
        std::atomic<int> nRecords{0};
        pLogger->setCustomSink([&nRecords](int, const VornString&) { ++nRecords; });
        VornLogging::setInstance(pLogger.get());
        VornLogging::setInstance(nullptr);
        pLogger.reset();
    }
    bStop = true;
    for (std::thread& oWriter : oWriters) oWriter.join();
    VornLogging::setInstance(pPrevious);
}

TEST(VornLoggingTest, RecordsFromManyThreadsNeverInterleaveInTheFile) {
    const kivo_test::TempDir oTemp;
    const std::string sFile = oTemp / "kivo.log";
    constexpr int kThreads = 8;
    constexpr int kRecords = 1000;
    const std::string sPayload(300, 'p');
    {
        VornLogging oLogger(sFile, VornLogging::cFile | VornLogging::cCustom, VornLogging::cVerbose);
        int nSinkCalls = 0;
        oLogger.setCustomSink([&nSinkCalls](int, const VornString&) { ++nSinkCalls; });
        VornLogging* pPrevious = VornLogging::setInstance(&oLogger);
        std::vector<std::thread> oThreads;
        for (int t = 0; t < kThreads; ++t) {
            oThreads.emplace_back([t, &sPayload] {
                for (int i = 0; i < kRecords; ++i)
                    VLOG(3) << "T" << t << " R" << i << " " << sPayload << " end";
            });
        }
        for (std::thread& oThread : oThreads) oThread.join();
        VornLogging::setInstance(pPrevious);
        EXPECT_EQ(kThreads * kRecords, nSinkCalls);
    }
    std::ifstream oIn(sFile);
    std::string sLine;
    int nLines = 0;
    while (std::getline(oIn, sLine)) {
        ++nLines;
        // "2024-03-05 07:08:09 [pid:tid] L3 " and then the record, whole.
        int anField[6] = {0};
        long nPid = 0;
        long nTid = 0;
        int nThread = -1;
        int nRecord = -1;
        int nPrefix = 0;
        const int nParsed = sscanf(sLine.c_str(), "%4d-%2d-%2d %2d:%2d:%2d [%ld:%ld] L3 T%d R%d %n",
                                   &anField[0], &anField[1], &anField[2], &anField[3], &anField[4],
                                   &anField[5], &nPid, &nTid, &nThread, &nRecord, &nPrefix);
        ASSERT_EQ(10, nParsed) << "line " << nLines << ": " << sLine;
        ASSERT_GT(nPrefix, 0) << "line " << nLines << ": " << sLine;
        ASSERT_EQ(sPayload + " end", sLine.substr(static_cast<size_t>(nPrefix))) << "line " << nLines;
    }
    EXPECT_EQ(kThreads * kRecords, nLines);
}

}  // namespace
