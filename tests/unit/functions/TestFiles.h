#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Small file helpers for tests.
inline void writeFile(const std::string& sPath, const std::string& sText, mode_t nMode = 0644) {
    std::ofstream oOut(sPath, std::ios::binary | std::ios::trunc);
    if (!oOut) throw std::runtime_error("cannot write " + sPath);
    oOut << sText;
    oOut.close();
    ::chmod(sPath.c_str(), nMode);
}

inline std::string readFile(const std::string& sPath) {
    std::ifstream oIn(sPath, std::ios::binary);
    std::ostringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

// Lines of a file, without their line feeds; none when it cannot be read.
inline std::vector<std::string> fileLines(const std::string& sPath) {
    std::vector<std::string> oLines;
    const std::string sText = readFile(sPath);
    size_t nStart = 0;
    while (nStart < sText.size()) {
        size_t nEnd = sText.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = sText.size();
        oLines.push_back(sText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return oLines;
}

inline bool pathExists(const std::string& sPath) {
    struct stat oStat;
    return ::lstat(sPath.c_str(), &oStat) == 0;
}

// Single-quotes a word for /bin/sh.
inline std::string shellQuote(const std::string& sWord) {
    std::string sQuoted = "'";
    for (char c : sWord) sQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return sQuoted + "'";
}

// Runs a shell command line (tests only); returns its exit status, -1 when it did not exit.
inline int runShell(const std::string& sCommand) {
    const int nStatus = std::system(sCommand.c_str());
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Replaces every occurrence of sFrom by sTo (same length) in a binary file: turns harmless member
// names of an archive into hostile ones without a tool that would refuse to write them.
inline void patchBytes(const std::string& sPath, const std::string& sFrom, const std::string& sTo) {
    if (sFrom.size() != sTo.size()) throw std::logic_error("patchBytes needs equal lengths");
    std::string sData = readFile(sPath);
    size_t nCount = 0;
    for (size_t n = sData.find(sFrom); n != std::string::npos; n = sData.find(sFrom, n + sTo.size())) {
        sData.replace(n, sFrom.size(), sTo);
        ++nCount;
    }
    if (nCount == 0) throw std::runtime_error("patchBytes: marker not found in " + sPath);
    writeFile(sPath, sData);
}
