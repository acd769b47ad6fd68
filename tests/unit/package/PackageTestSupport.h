#pragma once

#include <fcntl.h>
#include <libxml/tree.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "xmllog/BAXMLDoc.h"

extern char** environ;

namespace kivotest {

using kivo_test::LogCapture;
using kivo_test::TempDir;

inline void writeFile(const std::string& sPath, const std::string& sText, mode_t nMode = 0644) {
    {
        std::ofstream oFile(sPath, std::ios::binary | std::ios::trunc);
        oFile << sText;
        if (!oFile) throw std::runtime_error("cannot write " + sPath);
    }
    chmod(sPath.c_str(), nMode);
}

inline std::string readFile(const std::string& sPath) {
    std::ifstream oFile(sPath, std::ios::binary);
    std::ostringstream oText;
    oText << oFile.rdbuf();
    return oText.str();
}

inline bool exists(const std::string& sPath) {
    struct stat oStat;
    return lstat(sPath.c_str(), &oStat) == 0;
}

inline std::vector<std::string> lines(const std::string& sText) {
    std::vector<std::string> oLines;
    std::istringstream oIn(sText);
    for (std::string sLine; std::getline(oIn, sLine);) oLines.push_back(sLine);
    return oLines;
}

// A package program: writes its path, its working directory and each argument in brackets, one
// per line, to the file named by $KIVO_TEST_RECORD (and copies the file $KIVO_TEST_SNAPSHOT, when
// set, to $KIVO_TEST_RECORD.snapshot), prints one line to each output stream and exits with
// nExitCode; a negative code makes it kill itself with that signal.
inline std::string recordingScript(int nExitCode, const std::string& sOutput = "package output") {
    std::string sEnd = nExitCode < 0 ? "kill -" + std::to_string(-nExitCode) + " $$\n" : "";
    return "#!/bin/sh\n"
           "{ printf '%s\\n' \"$0\"; pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } "
           "> \"$KIVO_TEST_RECORD\"\n"
           "if [ -n \"${KIVO_TEST_SNAPSHOT:-}\" ]; then cp \"$KIVO_TEST_SNAPSHOT\" "
           "\"$KIVO_TEST_RECORD.snapshot\"; fi\n"
           "echo '" +
           sOutput +
           "'\n"
           "echo 'package error output' >&2\n" +
           sEnd + "exit " + std::to_string(nExitCode < 0 ? 0 : nExitCode) + "\n";
}

// What a recording script wrote: argument zero, working directory, then the arguments.
struct Recorded {
    std::string sArgZero;
    std::string sDirectory;
    std::vector<std::string> oArguments;
};

inline Recorded readRecord(const std::string& sPath) {
    Recorded oRecord;
    const std::vector<std::string> oLines = lines(readFile(sPath));
    for (size_t i = 0; i < oLines.size(); ++i) {
        if (i == 0) {
            oRecord.sArgZero = oLines[i];
        } else if (i == 1) {
            oRecord.sDirectory = oLines[i];
        } else {
            oRecord.oArguments.push_back(oLines[i].substr(1, oLines[i].size() - 2));
        }
    }
    return oRecord;
}

// Runs a tool found through PATH (no shell) with its output streams in sOutput; returns its exit
// code, -1 when it did not exit.
inline int runTool(const std::vector<std::string>& oArgs, const std::string& sOutput = "/dev/null") {
    std::vector<char*> oArgv;
    std::vector<std::string> oCopy = oArgs;
    for (std::string& s : oCopy) oArgv.push_back(&s[0]);
    oArgv.push_back(nullptr);
    posix_spawn_file_actions_t oActions;
    posix_spawn_file_actions_init(&oActions);
    posix_spawn_file_actions_addopen(&oActions, 1, sOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&oActions, 1, 2);
    pid_t nPid = -1;
    const int nError = posix_spawnp(&nPid, oArgv[0], &oActions, nullptr, oArgv.data(), environ);
    posix_spawn_file_actions_destroy(&oActions);
    if (nError != 0) return -1;
    int nStatus = 0;
    if (waitpid(nPid, &nStatus, 0) != nPid || !WIFEXITED(nStatus)) return -1;
    return WEXITSTATUS(nStatus);
}

inline bool onPath(const std::string& sTool) { return runTool({"sh", "-c", "command -v " + sTool}) == 0; }

// What one Package element of an update log says.
struct Entry {
    std::string sState;
    std::string sCode;      // "" when absent
    std::string sSeverity;  // the Status "status" attribute, "" when absent
    std::string sCommand;   // ExeCmd text
    struct Log {
        std::string sText;
        std::string sCode;
        std::string sOsErrCode;  // "" when absent
    };
    std::vector<Log> oLogs;
};

inline std::string attribute(xmlNodePtr oNode, const char* pszName) {
    xmlChar* pValue = xmlGetProp(oNode, reinterpret_cast<const xmlChar*>(pszName));
    if (pValue == nullptr) return std::string();
    std::string sValue(reinterpret_cast<const char*>(pValue));
    xmlFree(pValue);
    return sValue;
}

inline std::string content(xmlNodePtr oNode) {
    xmlChar* pValue = xmlNodeGetContent(oNode);
    std::string sValue(pValue != nullptr ? reinterpret_cast<const char*>(pValue) : "");
    xmlFree(pValue);
    return sValue;
}

inline bool named(xmlNodePtr oNode, const char* pszName) {
    return oNode->type == XML_ELEMENT_NODE &&
           std::string(reinterpret_cast<const char*>(oNode->name)) == pszName;
}

// The Package elements of a document, in order.
inline std::vector<Entry> entries(xmlDocPtr pDoc) {
    std::vector<Entry> oEntries;
    xmlNodePtr pRoot = pDoc != nullptr ? xmlDocGetRootElement(pDoc) : nullptr;
    for (xmlNodePtr p = pRoot != nullptr ? pRoot->children : nullptr; p != nullptr; p = p->next) {
        if (!named(p, "Package")) continue;
        Entry oEntry;
        for (xmlNodePtr c = p->children; c != nullptr; c = c->next) {
            if (named(c, "Status")) {
                oEntry.sState = attribute(c, "state");
                oEntry.sCode = attribute(c, "code");
                oEntry.sSeverity = attribute(c, "status");
            } else if (named(c, "ExeCmd")) {
                oEntry.sCommand = content(c);
            } else if (named(c, "PkgLog")) {
                oEntry.oLogs.push_back({content(c), attribute(c, "code"), attribute(c, "osErrCode")});
            }
        }
        oEntries.push_back(oEntry);
    }
    return oEntries;
}

// The Package elements of the log file as saved on disk.
inline std::vector<Entry> savedEntries(const std::string& sLogFile) {
    xmlDocPtr pDoc = xmlReadFile(sLogFile.c_str(), nullptr, XML_PARSE_NONET);
    std::vector<Entry> oEntries = entries(pDoc);
    xmlFreeDoc(pDoc);
    return oEntries;
}

// An update log file as a previous call left it: settings, and one Package entry for sPath in
// sState, with its code when not empty.
inline void writeSavedLog(const std::string& sLogFile, const std::string& sPath,
                          const std::string& sPackageType, const std::string& sState,
                          const std::string& sCode, bool bIgnore = true) {
    std::string sStatus = "<Status state=\"" + sState + "\"";
    if (!sCode.empty()) sStatus += " code=\"" + sCode + "\" status=\"3\"";
    sStatus += "/>";
    writeFile(sLogFile,
              "<?xml version=\"1.0\"?>\n<BundleLog dateTime=\"2024-01-01T00:00:00Z\">"
              "<SMStatus result=\"3073\">Reboot required</SMStatus>"
              "<BundleSettings bundle-path=\"/b\" reboot=\"true\" force=\"false\" ignore=\"" +
                  std::string(bIgnore ? "true" : "false") +
                  "\" clearpackage=\"false\" notify=\"false\" updateonly=\"false\"/>"
                  "<Package releaseID=\"R1\" packageType=\"" +
                  sPackageType + "\" path=\"" + sPath + "\">" + sStatus + "<ExeCmd>" + sPath +
                  "</ExeCmd><PkgLog code=\"" + (sCode.empty() ? "0" : sCode) +
                  "\">first run</PkgLog></Package></BundleLog>\n");
}

// oDoc loaded from a saved log (writeSavedLog) with the package log file sXupLog; returns the
// Package element to resume from.
inline xmlNodePtr resumeFromSavedLog(BAXMLDoc& oDoc, const std::string& sXupLog, const std::string& sPath,
                                     const std::string& sPackageType, const std::string& sState,
                                     const std::string& sCode) {
    writeSavedLog(oDoc.fileName(), sPath, sPackageType, sState, sCode);
    oDoc.load();
    oDoc.xupLogFileName(sXupLog);
    return oDoc.getFirstNode("/BundleLog/Package");
}

// A fresh update log with file name sLogFile, every setting false, and the package log file sXupLog.
inline void freshLog(BAXMLDoc& oDoc, const std::string& sXupLog) {
    oDoc.init(true);
    oDoc.updateonly(false);
    oDoc.xupLogFileName(sXupLog);
}

}  // namespace kivotest
