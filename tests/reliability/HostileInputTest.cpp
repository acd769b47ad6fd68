// Hostile and broken input through every function and parameter: each case ends with a clear
// status, in bounded time, writes nothing outside what the library owns, changes no file it was
// pointed at from outside, and runs nothing it should not.
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"

namespace e2e {
namespace {

const char kGoodDefinition[] =
    "<SoftwareBundle><Contents><Package releaseID=\"GOOD\" path=\"GOOD.BIN\" packageType=\"LWXP\"/></Contents>"
    "</SoftwareBundle>";

struct Case {
    const char* pszName;
    // Shell commands run in the case's bundle directory $B, with $O the directory outside every
    // bundle and $S the scratch directory, before the call.
    std::string sSetUp;
    // The call; $B, $O and $S are replaced as above.
    std::vector<std::string> oArgs;
    std::set<int> oStatus;
    // The package GOOD may run (everything else never does).
    bool bMayRun = false;
};

std::string definitionWith(const std::string& sPackage) {
    return "printf '%s' '<SoftwareBundle><Contents>" + sPackage +
           "</Contents></SoftwareBundle>' > bundle.xml";
}

std::vector<std::string> update(const std::string& sBundle = "bundle.xml",
                                const std::vector<std::string>& oExtra = {}) {
    std::vector<std::string> oArgs = {"zetcmd=update", "bundlepath=$B", "bundle=" + sBundle, "zetusrinfo=h"};
    oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
    return oArgs;
}
std::vector<std::string> validate(const std::string& sBundle = "bundle.xml") {
    return {"zetcmd=validate", "bundlepath=$B", "bundle=" + sBundle, "zetusrinfo=h"};
}
std::vector<std::string> zipped(const char* pszFunction, const std::vector<std::string>& oExtra = {}) {
    std::vector<std::string> oArgs = {pszFunction, "bundlepackage=$S/b.zip", "zetusrinfo=h"};
    oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
    return oArgs;
}

std::vector<Case> cases() {
    std::string sDeep =
        "printf '<SoftwareBundle>' > b.xml; for i in $(seq 2000); do printf '<a><a><a><a><a>' >> b.xml; done";
    std::vector<Case> oCases;
    // Broken definitions, for update and for validate.
    const struct {
        const char* pszName;
        std::string sSetUp;
        std::string sBundle;
        int nStatus;
    } aDefinitions[] = {
        {"definition malformed", "printf '<SoftwareBundle><Contents></Bundle>' > b.xml", "b.xml", 3079},
        {"definition truncated", "head -c 40 bundle.xml > b.xml", "b.xml", 3079},
        {"definition empty", ": > b.xml", "b.xml", 3079},
        {"definition not XML", "head -c 300 /bin/sh > b.xml", "b.xml", 3079},
        {"definition wrong root", "printf '<XUPPath/>' > b.xml", "b.xml", 3079},
        {"definition 10000 levels deep", sDeep, "b.xml", 3079},
        {"definition entity bomb",
         "printf '<!DOCTYPE SoftwareBundle [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<SoftwareBundle><Contents><Package releaseID=\"&d;\" path=\"GOOD.BIN\"/></Contents></SoftwareBundle>' > b.xml",
         "b.xml", 3079},
        {"definition a FIFO", "mkfifo b.xml", "b.xml", 3081},
        {"definition a directory", "mkdir b.xml", "b.xml", 3081},
        {"definition name empty", "", "", 3081},
        {"definition outside the bundle", "", "../../../../../../../etc/passwd", 3081},
        {"definition a link outside", "ln -s /etc/passwd b.xml", "b.xml", 3081},
        {"definition missing", "", "missing.xml", 3081},
        {"definition package without key", definitionWith("<Package packageType=\"LWXP\"/>"), "bundle.xml",
         3079},
    };
    for (const auto& d : aDefinitions) {
        oCases.push_back({d.pszName, d.sSetUp, update(d.sBundle), {d.nStatus}});
        oCases.push_back({d.pszName, d.sSetUp, validate(d.sBundle), {d.nStatus}});
    }
    // Package files that are not the bundle's regular files.
    const struct {
        const char* pszName;
        std::string sSetUp;
        int nStatus;
    } aPackages[] = {
        {"package ../../etc/passwd",
         definitionWith("<Package releaseID=\"X\" path=\"../../../../../../etc/passwd\"/>"), 3075},
        {"package ..", definitionWith("<Package releaseID=\"X\" path=\"..\"/>"), 3075},
        {"package a link to a program outside",
         "ln -s \"$O/prog.sh\" X.BIN && " + definitionWith("<Package releaseID=\"X\" path=\"X.BIN\"/>"),
         3075},
        {"package a FIFO x.rpm",
         "mkfifo x.rpm && " + definitionWith("<Package releaseID=\"X\" path=\"x.rpm\"/>"), 3075},
        {"package a FIFO x.tar.gz",
         "mkfifo x.tar.gz && " + definitionWith("<Package releaseID=\"X\" path=\"x.tar.gz\"/>"), 3075},
        {"package a FIFO XUP",
         "mkfifo X.BIN && " + definitionWith("<Package releaseID=\"X\" path=\"X.BIN\"/>"), 3075},
        {"package a directory",
         "mkdir x.rpm && " + definitionWith("<Package releaseID=\"X\" path=\"x.rpm\"/>"), 3075},
        {"package path empty", definitionWith("<Package releaseID=\"X\" path=\"\"/>"), 3075},
        {"tarball whose setup.sh links outside",
         "mkdir t && ln -s \"$O/prog.sh\" t/setup.sh && tar -czf x.tar.gz -C t setup.sh && " +
             definitionWith("<Package releaseID=\"X\" path=\"x.tar.gz\"/>"),
         3072},
        {"tarball whose setup.sh is a directory",
         "mkdir -p t/setup.sh && tar -czf x.tar.gz -C t setup.sh && " +
             definitionWith("<Package releaseID=\"X\" path=\"x.tar.gz\"/>"),
         3072},
    };
    for (const auto& p : aPackages) {
        oCases.push_back({p.pszName, p.sSetUp, update(), {p.nStatus}});
        oCases.push_back({p.pszName, p.sSetUp, validate(), {p.nStatus == 3072 ? 0 : p.nStatus}});
    }
    oCases.push_back({"package outside with ignore=true",
                      definitionWith("<Package releaseID=\"X\" path=\"../../../../../../etc/passwd\"/>"),
                      update("bundle.xml", {"ignore=true"}),
                      {0}});
    // Parameters.
    const std::string sLong(300, 'u');
    oCases.insert(
        oCases.end(),
        {
            {"no zetusrinfo", "", {"zetcmd=update", "bundlepath=$B", "bundle=bundle.xml"}, {3079}},
            {"no bundle", "", {"zetcmd=update", "bundlepath=$B", "zetusrinfo=h"}, {3079}},
            {"no bundle location", "", {"zetcmd=update", "zetusrinfo=h"}, {3079}},
            {"bundlepath missing",
             "",
             {"zetcmd=update", "bundlepath=$B/gone", "bundle=bundle.xml", "zetusrinfo=h"},
             {3079}},
            {"bundlepath a file",
             "",
             {"zetcmd=update", "bundlepath=$B/GOOD.BIN", "bundle=bundle.xml", "zetusrinfo=h"},
             {3079}},
            {"updateid ..", "", update("bundle.xml", {"updateid=.."}), {3079}},
            {"updateid with a slash", "", update("bundle.xml", {"updateid=../../etc/x"}), {3079}},
            {"updateid BAUpdate", "", update("bundle.xml", {"updateid=BAUpdate"}), {3079}},
            {"updateid with a line feed", "", update("bundle.xml", {"updateid=a\nb"}), {3079}},
            {"updateid too long", "", update("bundle.xml", {"updateid=" + sLong}), {3079}},
            {"logtarget not UTF-8", "", update("bundle.xml", {"logtarget=$O/copy\xfe.xml"}), {3079}},
            {"logtarget with an escape", "", update("bundle.xml", {"logtarget=$O/co\x1bpy.xml"}), {3079}},
            {"logtarget in a missing directory",
             "",
             update("bundle.xml", {"logtarget=$O/gone/copy.xml"}),
             {3079}},
            {"progress logtarget not UTF-8", "", {"zetcmd=progress", "logtarget=$O/p\xff.xml"}, {3079}},
            {"progress updateid ..", "", {"zetcmd=progress", "updateid=.."}, {3079}},
            {"resume logtarget with a line feed", "", {"zetcmd=resume", "logtarget=$O/r\n.xml"}, {3079}},
            {"resume updateid with a slash", "", {"zetcmd=resume", "updateid=a/b"}, {3079}},
            {"clean logtarget not UTF-8", "", {"zetcmd=clean", "logtarget=$O/c\xc0\xaf.xml"}, {3079}},
            {"clean updateid ..", "", {"zetcmd=clean", "updateid=.."}, {3079}},
            {"validate logtarget not UTF-8",
             "",
             {"zetcmd=validate", "bundlepath=$B", "bundle=bundle.xml", "zetusrinfo=h",
              "logtarget=$O/v\xff.xml"},
             {3079}},
        });
    // Archives.
    const struct {
        const char* pszName;
        std::string sSetUp;
        std::set<int> oStatus;
    } aArchives[] = {
        {"archive missing", "", {3079}},
        {"archive a text file", "cp \"$O/victim.txt\" \"$S/b.zip\"", {3079}},
        {"archive truncated",
         "zip -q -r \"$S/full.zip\" . && head -c 200 \"$S/full.zip\" > \"$S/b.zip\"",
         {3079}},
        {"archive with a member outside",
         "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\"); z.write(\"bundle.xml\"); "
         "z.write(\"GOOD.BIN\"); z.writestr(\"../../outside/evil.txt\", \"evil\")' \"$S/b.zip\"",
         {3079}},
        {"archive with a link member",
         "ln -s /etc/passwd l && zip -q --symlinks \"$S/b.zip\" bundle.xml GOOD.BIN l",
         {3079}},
        {"archive without definition", "zip -q \"$S/b.zip\" GOOD.BIN", {3081}},
        {"archive with a truncated definition",
         "head -c 30 bundle.xml > t && mv t bundle.xml && zip -q \"$S/b.zip\" bundle.xml GOOD.BIN",
         {3079}},
        {"archive empty",
         "printf 'PK\\005\\006\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000' > \"$S/b.zip\"",
         {3079, 3081}},
        {"archive a directory", "mkdir \"$S/b.zip\"", {3079}},
        {"archive a FIFO", "mkfifo \"$S/b.zip\"", {3079}},
    };
    for (const auto& a : aArchives) {
        oCases.push_back({a.pszName, a.sSetUp, zipped("zetcmd=update"), a.oStatus});
        oCases.push_back({a.pszName, a.sSetUp, zipped("zetcmd=validate"), a.oStatus});
    }
    oCases.push_back({"clearpackage on a file that is no archive",
                      "cp \"$O/victim.txt\" \"$S/b.zip\"",
                      zipped("zetcmd=update", {"clearpackage=true"}),
                      {3079}});
    // Logs left on disk that cannot be used.
    const struct {
        const char* pszName;
        std::string sSetUp;
        int nUpdate;
        int nResume;
        int nProgress;
    } aLogs[] = {
        {"running log unparseable", "printf '<BundleLog><SMSt' > /var/log/BAUpdate.xml", 3077, 3089, 3079},
        {"running log empty", ": > /var/log/BAUpdate.xml", 3077, 3089, 3079},
        {"running log a FIFO", "mkfifo /var/log/BAUpdate.xml", 3077, 3089, 3079},
        {"running log a directory", "mkdir /var/log/BAUpdate.xml", 3077, 3089, 3079},
        {"running log without settings",
         "printf '<BundleLog update-id=\"x\"><SMStatus result=\"3082\"/></BundleLog>' "
         "> /var/log/BAUpdate.xml",
         3077, 0, 3082},
    };
    for (const auto& l : aLogs) {
        oCases.push_back({l.pszName, l.sSetUp, update(), {l.nUpdate}});
        if (l.nResume != 0) oCases.push_back({l.pszName, l.sSetUp, {"zetcmd=resume"}, {l.nResume}});
        oCases.push_back({l.pszName, l.sSetUp, {"zetcmd=progress"}, {l.nProgress}});
    }
    oCases.push_back({"stored log of the id unparseable",
                      "printf '<Bund' > /var/log/x1.xml",
                      {"zetcmd=progress", "updateid=x1"},
                      {3079}});
    return oCases;
}

std::string substitute(std::string sText, const std::string& sBundle, const std::string& sOutside,
                       const std::string& sScratch) {
    for (const auto& oPair :
         {std::make_pair(std::string("$B"), sBundle), std::make_pair(std::string("$O"), sOutside),
          std::make_pair(std::string("$S"), sScratch)}) {
        for (size_t n = sText.find(oPair.first); n != std::string::npos; n = sText.find(oPair.first, n)) {
            sText.replace(n, oPair.first.size(), oPair.second);
            n += oPair.second.size();
        }
    }
    return sText;
}

class HostileInputTest : public E2ETest {};

TEST_F(HostileInputTest, EveryCaseFailsClearlyAndTouchesNothingOutside) {
    const std::string sOutside = m_oDir.path() + "/outside";
    ASSERT_EQ(0, runShell("mkdir -p " + shellQuote(sOutside)));
    writeFile(sOutside + "/victim.txt", "keep me\n", 0644);
    writeFile(sOutside + "/prog.sh", "#!/bin/sh\necho outside >> " + shellQuote(m_sRuns) + "\nexit 0\n",
              0644);
    const std::string sSnapshot = "cd " + shellQuote(sOutside) +
                                  " && find . -printf '%p %m %s\\n' | sort && md5sum victim.txt prog.sh && "
                                  "stat -c '%a %s' /etc/passwd && md5sum /etc/passwd";
    const auto snapshot = [&] {
        const std::string sFile = m_oDir.path() + "/snapshot";
        runShell("(" + sSnapshot + ") > " + shellQuote(sFile) + " 2>&1");
        return readFile(sFile);
    };
    const std::string sBefore = snapshot();
    const std::vector<Case> oCases = cases();
    int nIndex = 0;
    int nFailures = 0;
    for (const Case& oCase : oCases) {
        SCOPED_TRACE(std::string(oCase.pszName) + " / " + oCase.oArgs[0]);
        runShell("rm -rf /var/log/* /var/tmp/zip* /var/lock/kivo.tmp " + kInitScript + " " +
                 shellQuote(m_sRuns) + " " + shellQuote(m_oDir.path()) + "/scratch");
        const std::string sScratch = m_oDir.path() + "/scratch";
        BundleBuilder oBundle(sScratch + "/b" + std::to_string(nIndex++), m_sRuns);
        oBundle.xup("GOOD", 0).write();
        writeFile(oBundle.directory() + "/bundle.xml", kGoodDefinition);
        if (!oCase.sSetUp.empty()) {
            runShell("cd " + shellQuote(oBundle.directory()) + " && " +
                     substitute(oCase.sSetUp, oBundle.directory(), sOutside, sScratch));
        }
        std::vector<std::string> oArgs;
        for (const std::string& s : oCase.oArgs)
            oArgs.push_back(substitute(s, oBundle.directory(), sOutside, sScratch));

        auto oCall = std::async(std::launch::async, [oArgs] { return sendCmd(oArgs); });
        if (oCall.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::cerr << "hostile input: " << oCase.pszName << " did not end within 60 s" << std::endl;
            std::_Exit(1);
        }
        const std::optional<std::string> oAnswer = oCall.get();
        const LogView oView(oAnswer.value_or(""));
        const bool bClear = oView.wellFormed() && oCase.oStatus.count(oView.status()) == 1;
        EXPECT_TRUE(bClear) << "status " << oView.status() << ": " << oAnswer.value_or("(no answer)");
        std::vector<std::string> oRan = runs();
        if (oCase.bMayRun || oView.status() == 0) {
            oRan.erase(std::remove_if(oRan.begin(), oRan.end(),
                                      [](const std::string& s) { return s.rfind("GOOD", 0) == 0; }),
                       oRan.end());
        }
        EXPECT_TRUE(oRan.empty()) << "ran: " << (oRan.empty() ? "" : oRan.front());
        const std::string sAfter = snapshot();
        EXPECT_EQ(sBefore, sAfter) << "something outside changed";
        nFailures += !bClear || !oRan.empty() || sBefore != sAfter;
        if (sBefore != sAfter) {
            runShell("rm -rf " + shellQuote(sOutside) + "/*");
            writeFile(sOutside + "/victim.txt", "keep me\n", 0644);
            writeFile(sOutside + "/prog.sh",
                      "#!/bin/sh\necho outside >> " + shellQuote(m_sRuns) + "\nexit 0\n", 0644);
        }
    }
    std::cout << "hostile input: " << oCases.size() << " cases, " << nFailures << " faults" << std::endl;
    EXPECT_GE(oCases.size(), 60u);
}

}  // namespace
}  // namespace e2e
