#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "unit/xmllog/XmllogTestSupport.h"
#include "vornsupt/VornException.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

using VornSupport::VornException;

namespace {

// The allocation that fails next: 0 is the next one, -1 none.
std::atomic<long> g_nFailAt{-1};
std::atomic<bool> g_bFailed{false};

bool failNow() {
    long n = g_nFailAt.load();
    while (n >= 0) {
        if (g_nFailAt.compare_exchange_weak(n, n - 1)) {
            if (n == 0) g_bFailed = true;
            return n == 0;
        }
    }
    return false;
}

void* failingMalloc(size_t nSize) { return failNow() ? nullptr : std::malloc(nSize); }
void* failingRealloc(void* p, size_t nSize) { return failNow() ? nullptr : std::realloc(p, nSize); }
char* failingStrdup(const char* psz) { return failNow() ? nullptr : ::strdup(psz); }

// libxml2 2.9 corrupts its node sets when an allocation fails inside an XPath evaluation, and the
// number of allocations an XPath context takes varies from run to run (hash seeds). XPath contexts
// and evaluations (linked with --wrap) therefore run with failures held back.
class HoldFailures {
public:
    HoldFailures() : m_nFailAt(g_nFailAt.exchange(-1)) {}
    ~HoldFailures() { g_nFailAt = m_nFailAt; }
    HoldFailures(const HoldFailures&) = delete;
    HoldFailures& operator=(const HoldFailures&) = delete;

private:
    long m_nFailAt;
};

}  // namespace

extern "C" xmlXPathObjectPtr __real_xmlXPathEvalExpression(const xmlChar* pszExpression,
                                                           xmlXPathContextPtr pContext);
extern "C" xmlXPathObjectPtr __wrap_xmlXPathEvalExpression(const xmlChar* pszExpression,
                                                           xmlXPathContextPtr pContext) {
    HoldFailures oHold;
    return __real_xmlXPathEvalExpression(pszExpression, pContext);
}
extern "C" xmlXPathContextPtr __real_xmlXPathNewContext(xmlDocPtr pDoc);
extern "C" xmlXPathContextPtr __wrap_xmlXPathNewContext(xmlDocPtr pDoc) {
    HoldFailures oHold;
    return __real_xmlXPathNewContext(pDoc);
}

namespace {

// libxml2 takes its allocator before it allocates anything.
const bool kAllocatorInstalled = [] {
    return xmlMemSetup(std::free, failingMalloc, failingRealloc, failingStrdup) == 0;
}();

struct Operation {
    const char* pszName;
    std::function<void(BAXMLDoc&)> oSetUp;
    std::function<void(BAXMLDoc&)> oRun;
    std::set<std::string> oExpectedMessages;
};

void noSetUp(BAXMLDoc&) {}

// Fails the first, second, ... libxml2 allocation of each operation in turn. Each run either
// completes or throws; the 272 messages seen must include the expected ones. Leaks and crashes show
// under the sanitizers.
TEST(XMLAllocationFailureTest, EveryFailedAllocationThrowsCleanly) {
    ASSERT_TRUE(kAllocatorInstalled);
    xmllogtest::TempDir oDir;
    const Operation aOperations[] = {
        {"constructor",
         noSetUp,
         [](BAXMLDoc&) { BAXMLDoc oOther; },
         {"BAXMLDoc::init: unable to allocate XML document",
          "BAXMLDoc::init: unable to allocate XML document root node",
          "BAXMLDoc::init: unable to allocate SMStatus node",
          "BAXMLDoc::init: unable to allocate SMStatus text node"}},
        {"init(true)",
         noSetUp,
         [](BAXMLDoc& oDoc) { oDoc.init(true); },
         {"BAXMLDoc::addValidationNode: unable to allocate Validation node",
          "BAXMLDoc::addBundleSettingsNode: unable to allocate BundleSettings node"}},
        {"progressPercent",
         noSetUp,
         [](BAXMLDoc& oDoc) { oDoc.progressPercent(10); },
         {"BAXMLDoc::progressPercent: unable to allocate Progress node"}},
        {"rebootCount",
         noSetUp,
         [](BAXMLDoc& oDoc) { oDoc.rebootCount(1); },
         {"BAXMLDoc::rebootCount: unable to allocate rebootCount node"}},
        {"bundlePackage",
         [](BAXMLDoc& oDoc) { oDoc.bundlePath("/b"); },
         [](BAXMLDoc& oDoc) { oDoc.bundlePackage("/m/b.zip"); },
         {"BAXMLDoc::bundlePackage: unable to allocate BundleSettings/BundlePackage node"}},
        {"stable(false)",
         noSetUp,
         [](BAXMLDoc& oDoc) { oDoc.stable(false); },
         {"BAXMLDoc::addBundleSettingsBundleNode: unable to allocate Bundle node",
          "BAXMLDoc::addBundleSettingsBundleNode: unable to allocate UserInfo node"}},
        {"SMStatus",
         noSetUp,
         [](BAXMLDoc& oDoc) { oDoc.SMStatus(3072); },
         {"BAXMLDoc::SMStatus: unable to allocate SMStatus text node"}},
        {"createPackage",
         noSetUp,
         [](BAXMLDoc& oDoc) { oDoc.createPackage("R", "/p", "/p -q", "XUP", "-s", eTrue); },
         {"BAXMLPackageNode::BAXMLPackageNode: unable to allocate Package node",
          "BAXMLPackageNode::BAXMLPackageNode: unable to allocate Status node",
          "BAXMLPackageNode::BAXMLPackageNode: unable to allocate ExeCmd node",
          "BAXMLPackageNode::BAXMLPackageNode: unable to allocate ExeCmd text node"}},
        {"createSkippedPackage",
         noSetUp,
         [](BAXMLDoc& oDoc) { oDoc.createSkippedPackage("R", "/p", "MSI", "", eNotSpecified, "not here"); },
         {"BAXMLPackageNode::createSkippedPackage: unable to allocate PkgLog node",
          "BAXMLPackageNode::createSkippedPackage: unable to allocate PkgLog text node"}},
        {"setPackageLog",
         [](BAXMLDoc& oDoc) { oDoc.createPackage("R", "/p", "/p", "", "", eNotSpecified); },
         [](BAXMLDoc& oDoc) {
             BAXMLPackageNode(oDoc, oDoc.getFirstNode("/BundleLog/Package")).setPackageLog(0, "", "text", 5);
         },
         {"BAXMLPackageNode::setPackageLog: unable to allocate PkgLog node",
          "BAXMLPackageNode::setPackageLog: unable to allocate PkgLog text node"}},
        {"dumpRoot",
         [](BAXMLDoc& oDoc) { oDoc.logTarget("/t"); },
         [](BAXMLDoc& oDoc) { oDoc.dumpRoot(false); },
         {}},
        {"saveTo",
         [](BAXMLDoc& oDoc) { oDoc.logTarget("/t"); },
         // A write that fails for want of memory is reported, never thrown.
         [&oDir](BAXMLDoc& oDoc) { static_cast<void>(oDoc.saveTo(oDir.file("copy.xml"), false)); },
         {}},
    };
    for (const Operation& oOperation : aOperations) {
        std::set<std::string> oSeen;
        bool bCompleted = false;
        for (long nFailAt = 0; !bCompleted && nFailAt < 10000; ++nFailAt) {
            std::unique_ptr<BAXMLDoc> pDoc(new BAXMLDoc());
            oOperation.oSetUp(*pDoc);
            g_bFailed = false;
            g_nFailAt = nFailAt;
            try {
                oOperation.oRun(*pDoc);
            } catch (const VornException& oError) {
                if (oError.getCode() == 272) {
                    oSeen.insert(oError.message());
                    EXPECT_NE(std::string::npos, oError.message().find(": unable to allocate "))
                        << oOperation.pszName << ": " << oError.message();
                }
            } catch (const std::exception&) {
                // A serialisation buffer libxml2 could not make.
            }
            g_nFailAt = -1;
            bCompleted = !g_bFailed;
            pDoc->dumpRoot(true);
        }
        EXPECT_TRUE(bCompleted) << oOperation.pszName;
        for (const std::string& sExpected : oOperation.oExpectedMessages) {
            EXPECT_EQ(1u, oSeen.count(sExpected))
                << oOperation.pszName << ": never saw |" << sExpected << "|";
        }
    }
}

}  // namespace
