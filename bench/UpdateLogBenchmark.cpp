#include <benchmark/benchmark.h>

#include <string>

#include "BenchSupport.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

namespace {

constexpr size_t kLogBytes = 64u * 1024u * 1024u;

// Captures one 64 MiB package log into a fresh package entry (range 0: text, 1: UTF-16LE).
void BM_CapturePackageLog(benchmark::State& oState) {
    const bool bUtf16 = oState.range(0) == 1;
    kivobench::ScratchDir oDir;
    const std::string sLog = oDir.file("XUP.log");
    kivobench::writePackageLog(sLog, kLogBytes, bUtf16);
    for (auto _ : oState) {
        BAXMLDoc oDoc;
        BAXMLPackageNodeAutoPtr pNode =
            oDoc.createPackage("R1", "/b/pkg", "/b/pkg -q", "XUP", "", eNotSpecified);
        pNode->setPackageLog(0, sLog, "", kIntNotSet);
        benchmark::DoNotOptimize(oDoc.document());
    }
    oState.SetBytesProcessed(static_cast<int64_t>(oState.iterations()) * static_cast<int64_t>(kLogBytes));
    oState.counters["peak_rss_MiB"] = static_cast<double>(kivobench::peakRssKiB()) / 1024.0;
    oState.SetLabel(bUtf16 ? "UTF-16LE" : "text");
}
BENCHMARK(BM_CapturePackageLog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// save() of an update log with 500 Package entries, each with a 1 KiB captured log.
void BM_SaveLogWith500Packages(benchmark::State& oState) {
    kivobench::ScratchDir oDir;
    BAXMLDoc oDoc(oDir.file("BAUpdate.xml"), false);
    oDoc.init(true);
    oDoc.bundlePath("/var/tmp/bundle");
    oDoc.bundleName("bundle.xml");
    const std::string sText(1024, 'x');
    for (int i = 0; i < 500; ++i) {
        const std::string sPath = "/var/tmp/bundle/pkg" + std::to_string(i) + ".bin";
        oDoc.createPackage("REL" + std::to_string(i), sPath, sPath + " -q", "XUP", "", eNotSpecified)
            ->setComplete(0, "", sText, kIntNotSet);
    }
    for (auto _ : oState) {
        if (oDoc.save() != 0) oState.SkipWithError("save failed");
    }
    oState.counters["file_KiB"] = static_cast<double>(oDoc.dumpRoot(true).size()) / 1024.0;
}
BENCHMARK(BM_SaveLogWith500Packages)->Unit(benchmark::kMillisecond);

}  // namespace
