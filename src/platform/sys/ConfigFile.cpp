#include "sys/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"

namespace sys {

const char* const kConfigFile = "/etc/kivo/kivo.conf";

namespace {

std::string trimmed(const std::string& sText) {
    const size_t nStart = sText.find_first_not_of(" \t\r");
    if (nStart == std::string::npos) return std::string();
    return sText.substr(nStart, sText.find_last_not_of(" \t\r") - nStart + 1);
}

// Why the opened file cannot be trusted; empty when it can. Reads it into sText.
std::string problemOf(int hFile, std::string& sText) {
    struct stat oStat {};
    if (::fstat(hFile, &oStat) != 0) return "it cannot be examined: " + errnoMessage(errno);
    if (!S_ISREG(oStat.st_mode)) return "not a regular file";
    if (oStat.st_uid != 0) return "not owned by root";
    if ((oStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
    if (static_cast<unsigned long long>(oStat.st_size) > kMaxConfigSize) {
        return "larger than " + std::to_string(kMaxConfigSize) + " bytes";
    }
    char aBuffer[kMaxConfigSize + 1];
    int nErrno = 0;
    const size_t nRead = readFully(hFile, aBuffer, sizeof aBuffer, nErrno);
    if (nErrno != 0) return "it cannot be read: " + errnoMessage(nErrno);
    if (nRead > kMaxConfigSize) return "larger than " + std::to_string(kMaxConfigSize) + " bytes";
    sText.assign(aBuffer, nRead);
    return std::string();
}

}  // namespace

std::optional<std::string> ConfigFile::value(const std::string& sKey) const {
    const auto it = oValues.find(sKey);
    if (it == oValues.end()) return std::nullopt;
    return it->second;
}

ConfigFile readConfigFile(const std::string& sPath) {
    ConfigFile oConfig;
    oConfig.sPath = sPath;
    const ScopedFd oFile = ScopedFd::open(sPath, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (!oFile.valid()) {
        const int nErrno = errno;
        if (nErrno == ENOENT) return oConfig;
        oConfig.eState = ConfigFile::State::eUntrusted;
        oConfig.sProblem =
            nErrno == ELOOP ? std::string("a symbolic link") : "it cannot be opened: " + errnoMessage(nErrno);
        return oConfig;
    }
    std::string sText;
    oConfig.sProblem = problemOf(oFile.get(), sText);
    if (!oConfig.sProblem.empty()) {
        oConfig.eState = ConfigFile::State::eUntrusted;
        return oConfig;
    }
    oConfig.eState = ConfigFile::State::eTrusted;
    std::istringstream oLines(sText);
    std::string sLine;
    while (std::getline(oLines, sLine)) {
        const std::string sEntry = trimmed(sLine);
        const size_t nEquals = sEntry.find('=');
        if (sEntry.empty() || sEntry[0] == '#' || nEquals == std::string::npos) continue;
        oConfig.oValues[trimmed(sEntry.substr(0, nEquals))] = trimmed(sEntry.substr(nEquals + 1));
    }
    return oConfig;
}

}  // namespace sys
