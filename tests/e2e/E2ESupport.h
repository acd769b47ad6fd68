#pragma once

// Whole calls through kivo_sendCmd (in this process) or through the launcher (another process),
// scratch bundles built at test time, and readers for the answers and the files left behind.
// Every test binary that includes this runs inside tests/sandbox/run.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kivo/kivo.h"
#include "package/ProcessRunner.h"
#include "support/TempDir.h"
#include "unit/functions/SandboxGuard.h"
#include "unit/functions/SandboxRecords.h"
#include "unit/functions/TestFiles.h"

namespace e2e {

const std::string kRunningLog = "/var/log/BAUpdate.xml";
const std::string kLockFile = "/var/lock/kivo.tmp";
const std::string kInitScript = "/etc/init.d/qsm_ux_bundleapp";

inline std::string storedLog(const std::string& sUpdateId) { return "/var/log/" + sUpdateId + ".xml"; }

// With KIVO_E2E_CAPTURE_DIR naming a directory, every answer and launcher output is written there,
// with a copy of each file in /var/log after the call, as "<test>.<call>.<what>". Two runs of the
// suite (before and after a change) can then be compared file by file. The directory is made when
// missing: a capture that cannot be written would throw inside a test that holds children on pipes.
inline void capture(const std::string& sWhat, const std::string& sText) {
    const char* pszDir = std::getenv("KIVO_E2E_CAPTURE_DIR");
    if (pszDir == nullptr || *pszDir == '\0') return;
    const ::testing::TestInfo* pTest = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string sTest =
        pTest != nullptr ? std::string(pTest->test_suite_name()) + "." + pTest->name() : "none";
    static std::string sLastTest;
    static int nCall = 0;
    if (sTest != sLastTest) {
        sLastTest = sTest;
        nCall = 0;
    }
    char aCall[16];
    std::snprintf(aCall, sizeof aCall, "%03d", ++nCall);
    std::filesystem::create_directories(pszDir);
    // Names of logs can be as long as a file name may be: the capture's name is cut to fit.
    const auto fnPath = [&](const std::string& sName) {
        return std::string(pszDir) + "/" + (sTest + "." + aCall + "." + sName).substr(0, NAME_MAX);
    };
    writeFile(fnPath(sWhat), sText);
    for (const auto& oEntry : std::filesystem::directory_iterator("/var/log")) {
        if (!oEntry.is_regular_file()) continue;
        writeFile(fnPath("log." + oEntry.path().filename().string()), readFile(oEntry.path().string()));
    }
}

// One call of kivo_sendCmd; nullopt for a null answer.
inline std::optional<std::string> sendCmd(const std::vector<std::string>& oArgs) {
    std::vector<std::string> oCopies = oArgs;
    std::vector<char*> oPointers;
    for (std::string& s : oCopies) oPointers.push_back(&s[0]);
    char* pAnswer = kivo_sendCmd(static_cast<int>(oPointers.size()), oPointers.data());
    if (pAnswer == nullptr) {
        capture("answer", "(null)");
        return std::nullopt;
    }
    std::string sAnswer(pAnswer);
    kivo_freeData(pAnswer);
    capture("answer", sAnswer);
    return sAnswer;
}

// A parsed update log (an answer or a file).
class LogView {
public:
    explicit LogView(const std::string& sXml)
        : m_sXml(sXml),
          m_pDoc(
              xmlReadMemory(sXml.data(), static_cast<int>(sXml.size()), "log.xml", nullptr, XML_PARSE_NONET),
              xmlFreeDoc) {}
    static LogView ofFile(const std::string& sPath) { return LogView(readFile(sPath)); }

    bool wellFormed() const { return m_pDoc != nullptr && root() == "BundleLog"; }
    std::string root() const {
        const xmlNodePtr pRoot = m_pDoc != nullptr ? xmlDocGetRootElement(m_pDoc.get()) : nullptr;
        return pRoot != nullptr ? reinterpret_cast<const char*>(pRoot->name) : "";
    }
    // Element nodes the expression selects.
    int count(const std::string& sXPath) const {
        int nCount = 0;
        eval(sXPath, [&](xmlNodePtr) { ++nCount; });
        return nCount;
    }
    bool has(const std::string& sXPath) const { return count(sXPath) > 0; }
    // The attribute of the first selected element; nullopt when there is none.
    std::optional<std::string> attr(const std::string& sXPath, const std::string& sName) const {
        std::optional<std::string> oValue;
        eval(sXPath, [&](xmlNodePtr pNode) {
            if (oValue) return;
            xmlChar* pValue = xmlGetProp(pNode, reinterpret_cast<const xmlChar*>(sName.c_str()));
            if (pValue != nullptr) {
                oValue = reinterpret_cast<const char*>(pValue);
                xmlFree(pValue);
            }
        });
        return oValue;
    }
    std::string text(const std::string& sXPath) const {
        std::string sText;
        bool bDone = false;
        eval(sXPath, [&](xmlNodePtr pNode) {
            if (bDone) return;
            xmlChar* pText = xmlNodeGetContent(pNode);
            if (pText != nullptr) {
                sText = reinterpret_cast<const char*>(pText);
                xmlFree(pText);
            }
            bDone = true;
        });
        return sText;
    }
    // SMStatus result, -1 when absent.
    int status() const {
        const auto o = attr("/BundleLog/SMStatus", "result");
        return o ? std::atoi(o->c_str()) : -1;
    }
    const std::string& xml() const { return m_sXml; }

private:
    template <class F>
    void eval(const std::string& sXPath, F fVisit) const {
        if (m_pDoc == nullptr) return;
        std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> pContext(
            xmlXPathNewContext(m_pDoc.get()), xmlXPathFreeContext);
        std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> pResult(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(sXPath.c_str()), pContext.get()),
            xmlXPathFreeObject);
        if (pResult == nullptr || pResult->nodesetval == nullptr) return;
        for (int i = 0; i < pResult->nodesetval->nodeNr; ++i) {
            if (pResult->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE)
                fVisit(pResult->nodesetval->nodeTab[i]);
        }
    }

    std::string m_sXml;
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> m_pDoc;
};

// The answer of one call, parsed; a null answer fails the test.
inline LogView call(const std::vector<std::string>& oArgs) {
    const std::optional<std::string> oAnswer = sendCmd(oArgs);
    EXPECT_TRUE(oAnswer.has_value()) << "no answer";
    LogView oView(oAnswer.value_or(""));
    EXPECT_TRUE(oView.wellFormed()) << oAnswer.value_or("");
    return oView;
}

// The launcher, run as the boot-time script runs it: another process.
struct LauncherResult {
    bool bExited = false;
    int nExitCode = -1;
    std::string sOutput;
};

inline LauncherResult runLauncher(const std::vector<std::string>& oArgs) {
    std::vector<std::string> oArgv = {"runkivo"};
    oArgv.insert(oArgv.end(), oArgs.begin(), oArgs.end());
    ProcessRunner oLauncher(KIVO_RUNKIVO_PATH, oArgv);
    LauncherResult oResult;
    oLauncher.run(&oResult.sOutput);
    oResult.bExited = oLauncher.exitedNormally();
    oResult.nExitCode = oLauncher.exitCode();
    capture("launcher", std::to_string(oResult.nExitCode) + "\n" + oResult.sOutput);
    return oResult;
}

// Lets the code under test run /sbin/reboot for one scope, after making sure that it is the
// sandbox's recording stub. Nothing may ever restart the machine.
class RebootStubAllowed {
public:
    RebootStubAllowed() {
        if (!inSandbox()) throw std::runtime_error("/sbin/reboot is not the sandbox stub");
        ::unsetenv("KIVO_SKIP_REBOOT");
    }
    ~RebootStubAllowed() { ::setenv("KIVO_SKIP_REBOOT", "1", 1); }
    RebootStubAllowed(const RebootStubAllowed&) = delete;
    RebootStubAllowed& operator=(const RebootStubAllowed&) = delete;
};

// The machine's boot identifier, as the library reads it.
const std::string kBootIdFile = "/proc/sys/kernel/random/boot_id";

inline std::string currentBootId() {
    std::string sId = readFile(kBootIdFile);
    if (!sId.empty() && sId.back() == '\n') sId.pop_back();
    return sId;
}

// Gives the machine a new boot identifier, as a restart does, and returns it. The first call binds
// a file of the test over the kernel's, inside the sandbox's mount namespace only; later calls
// write the next identifier into that file.
inline std::string newBoot() {
    if (!inSandbox()) throw std::runtime_error("the boot identifier may only be replaced in the sandbox");
    static const std::string sFile = "/var/tmp/kivo-e2e-boot_id";
    static int nBoot = 0;
    char aId[40];
    std::snprintf(aId, sizeof aId, "e2e0b007-0000-4000-8000-%012d", ++nBoot);
    writeFile(sFile, std::string(aId) + "\n");
    static const bool bBound = ::mount(sFile.c_str(), kBootIdFile.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!bBound) throw std::runtime_error("cannot bind a boot identifier over " + kBootIdFile);
    return aId;
}

// The boot identifier a log recorded when it started a reboot; nullopt when it has none.
inline std::optional<std::string> recordedBootId(const LogView& oLog) {
    return oLog.attr("/BundleLog/rebootCount", "boot-id");
}

// Package scripts record their release id in one file, so a test can tell what ran in which order.
class BundleBuilder {
public:
    BundleBuilder(const std::string& sDirectory, const std::string& sRunsFile)
        : m_sDirectory(sDirectory), m_sRunsFile(sRunsFile) {
        runShell("mkdir -p " + shellQuote(m_sDirectory));
    }

    const std::string& directory() const { return m_sDirectory; }

    // A self-contained update package: a script that records itself and runs sBody (default:
    // exit with nExit).
    BundleBuilder& xup(const std::string& sReleaseID, int nExit, const std::string& sBody = "") {
        const std::string sFile = sReleaseID + ".BIN";
        writeFile(packageDirectory(sReleaseID) + "/" + sFile,
                  "#!/bin/sh\necho \"" + sReleaseID + " $*\" >> " + shellQuote(m_sRunsFile) +
                      "\necho \"update " + sReleaseID + " ran\"\n" +
                      (sBody.empty() ? "exit " + std::to_string(nExit) : sBody) + "\n",
                  0755);
        addPackage(sReleaseID, sFile, "LWXP");
        return *this;
    }
    // An XUP package that asks to run again after a reboot the first time and succeeds after.
    BundleBuilder& xupAgainAfterReboot(const std::string& sReleaseID, const std::string& sMarker) {
        return xup(sReleaseID, 0,
                   "if [ -f " + shellQuote(sMarker) + " ]; then exit 0; fi\ntouch " + shellQuote(sMarker) +
                       "\nexit 4");
    }
    // An XUP package that, the first time it runs, kills the process that runs the update (a power
    // cut as the host sees it) and succeeds when it runs again.
    BundleBuilder& xupKillingTheHostOnce(const std::string& sReleaseID, const std::string& sMarker) {
        return xup(sReleaseID, 0,
                   "if [ ! -f " + shellQuote(sMarker) + " ]; then touch " + shellQuote(sMarker) +
                       "; kill -9 $PPID; fi\nexit 0");
    }
    // A gzip tarball whose setup.sh records itself and exits with nExit.
    BundleBuilder& tarball(const std::string& sReleaseID, int nExit) {
        kivo_test::TempDir oStage("tarball");
        writeFile(oStage.path() + "/setup.sh",
                  "#!/bin/sh\necho \"" + sReleaseID + " $*\" >> " + shellQuote(m_sRunsFile) + "\nexit " +
                      std::to_string(nExit) + "\n",
                  0755);
        const std::string sFile = sReleaseID + ".tar.gz";
        EXPECT_EQ(0, runShell("tar -czf " + shellQuote(packageDirectory(sReleaseID) + "/" + sFile) + " -C " +
                              shellQuote(oStage.path()) + " setup.sh"));
        addPackage(sReleaseID, sFile, "");
        return *this;
    }
    // An RPM built at test time that installs /opt/kivo-test/<name>/installed.txt.
    BundleBuilder& rpm(const std::string& sReleaseID, const std::string& sName) {
        kivo_test::TempDir oTop("rpmbuild");
        EXPECT_EQ(0, runShell("rpmbuild -bb --quiet --define " + shellQuote("_topdir " + oTop.path()) +
                              " --define " + shellQuote("pkgname " + sName) + " " +
                              shellQuote(std::string(KIVO_FIXTURE_DIR) + "/package/kivo-test-package.spec") +
                              " >/dev/null 2>&1"));
        const std::string sFile = sName + "-1.0-1.noarch.rpm";
        EXPECT_EQ(0, runShell("cp " + shellQuote(oTop.path() + "/RPMS/noarch/" + sFile) + " " +
                              shellQuote(packageDirectory(sReleaseID) + "/" + sFile)));
        addPackage(sReleaseID, sFile, "");
        return *this;
    }
    // The next packages lie in sDirectory (relative to the bundle), named in relocation.xml.
    BundleBuilder& relocatedTo(const std::string& sDirectory) {
        m_sRelocation = sDirectory;
        runShell("mkdir -p " + shellQuote(m_sDirectory + "/" + sDirectory));
        return *this;
    }
    BundleBuilder& notRelocated() {
        m_sRelocation.clear();
        return *this;
    }
    BundleBuilder& targetOS(const std::string& sCode) {
        m_sTargets += "<TargetOSes><OperatingSystem osCode=\"" + sCode + "\"/></TargetOSes>";
        return *this;
    }
    // Writes bundle.xml and, when packages were relocated, relocation.xml.
    const BundleBuilder& write() const {
        writeFile(m_sDirectory + "/bundle.xml", "<?xml version=\"1.0\"?>\n<SoftwareBundle><Contents>" +
                                                    m_sContents + "</Contents>" + m_sTargets +
                                                    "</SoftwareBundle>\n");
        if (!m_sRelocations.empty()) {
            writeFile(m_sDirectory + "/relocation.xml",
                      "<?xml version=\"1.0\"?>\n<XUPPath>" + m_sRelocations + "</XUPPath>\n");
        }
        return *this;
    }
    // Zips the bundle (with relative names) into sArchive.
    const BundleBuilder& zip(const std::string& sArchive) const {
        EXPECT_EQ(
            0, runShell("cd " + shellQuote(m_sDirectory) + " && zip -q -r " + shellQuote(sArchive) + " ."));
        return *this;
    }

private:
    std::string packageDirectory(const std::string& sReleaseID) {
        if (m_sRelocation.empty()) return m_sDirectory;
        const std::string sAbsolute = m_sDirectory + "/" + m_sRelocation;
        m_sRelocations += "<Package releaseID=\"" + sReleaseID + "\" path=\"" + sAbsolute + "\"/>";
        return sAbsolute;
    }
    void addPackage(const std::string& sReleaseID, const std::string& sFile, const std::string& sType) {
        m_sContents += "<Package releaseID=\"" + sReleaseID + "\" path=\"" + sFile + "\"" +
                       (sType.empty() ? "" : " packageType=\"" + sType + "\"") + "/>";
    }

    std::string m_sDirectory;
    std::string m_sRunsFile;
    std::string m_sContents;
    std::string m_sTargets;
    std::string m_sRelocation;
    std::string m_sRelocations;
};

// Names of the files in /var/log, sorted.
inline std::vector<std::string> logDirectory() {
    std::vector<std::string> oNames;
    for (const auto& oEntry : std::filesystem::directory_iterator("/var/log")) {
        oNames.push_back(oEntry.path().filename().string());
    }
    std::sort(oNames.begin(), oNames.end());
    return oNames;
}

// Every test starts from an empty system state inside the sandbox.
class E2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        KIVO_REQUIRE_SANDBOX();
        runShell(
            "rm -rf /var/log/* /var/tmp/zip* /etc/init.d/qsm_ux_bundleapp /var/lock/kivo.tmp "
            "/var/lib/kivo/history /run/reboot-required /run/reboot-required.pkgs");
        SandboxRecords::clear();
        m_sRuns = m_oDir.path() + "/runs.log";
        m_sNotifications = m_oDir.path() + "/notifications.log";
        ::setenv("KIVO_TEST_RECORD_FILE", m_sNotifications.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("KIVO_TEST_RECORD_FILE"); }

    // Release ids (and arguments) of the packages that ran, in order.
    std::vector<std::string> runs() const { return fileLines(m_sRuns); }
    std::vector<std::string> notifications() const { return fileLines(m_sNotifications); }
    BundleBuilder bundle(const std::string& sName = "bundle") {
        return BundleBuilder(m_oDir.path() + "/" + sName, m_sRuns);
    }

    kivo_test::TempDir m_oDir{"e2e"};
    std::string m_sRuns;
    std::string m_sNotifications;
};

}  // namespace e2e
