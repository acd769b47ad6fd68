#include "bundle/VersionFloor.h"

#include <limits>

#include "sys/AtomicFileWriter.h"
#include "sys/ConfigFile.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"

namespace {

// The version text of a line: decimal digits only, no sign, no blanks, and fitting 64 bits.
std::optional<uint64_t> versionOf(const std::string& sText) {
    if (sText.empty() || sText.size() > 20 || sText.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    uint64_t nValue = 0;
    for (const char c : sText) {
        const uint64_t nDigit = static_cast<uint64_t>(c - '0');
        if (nValue > (std::numeric_limits<uint64_t>::max() - nDigit) / 10) return std::nullopt;
        nValue = nValue * 10 + nDigit;
    }
    return nValue;
}

}  // namespace

VersionFloor::VersionFloor(std::string sFile) : m_sFile(std::move(sFile)) {
    const sys::ConfigFile oFile = sys::readConfigFile(m_sFile);
    if (oFile.eState == sys::ConfigFile::State::eUntrusted) {
        m_sProblem = oFile.sProblem;
        return;
    }
    for (const auto& [sIdentity, sVersion] : oFile.oValues) {
        const std::optional<uint64_t> oVersion = versionOf(sVersion);
        if (sIdentity.empty() || !oVersion) {
            m_sProblem = "the line for |" + sIdentity + "| holds no version";
            m_oVersions.clear();
            return;
        }
        m_oVersions[sIdentity] = *oVersion;
    }
}

std::optional<uint64_t> VersionFloor::highest(const std::string& sIdentity) const {
    const auto it = m_oVersions.find(sIdentity);
    if (it == m_oVersions.end()) return std::nullopt;
    return it->second;
}

std::string VersionFloor::raise(const std::string& sIdentity, uint64_t nVersion) {
    if (!usable()) return "|" + m_sFile + "| cannot be trusted: " + m_sProblem;
    const auto it = m_oVersions.find(sIdentity);
    if (it != m_oVersions.end() && it->second >= nVersion) return std::string();
    m_oVersions[sIdentity] = nVersion;
    // The parent is the library's state directory: made when missing, otherwise left as it is.
    const std::string sParent = sys::parentDirectory(m_sFile);
    if (const int nErr = sys::makeDirectoryIfMissing(sParent, 0755); nErr != 0) {
        return "cannot create |" + sParent + "|: " + sys::errnoMessage(nErr);
    }
    std::string sText = "# The highest version of each signed bundle applied here; written by libkivo.\n";
    for (const auto& [sName, nValue] : m_oVersions) sText += sName + " = " + std::to_string(nValue) + "\n";
    // Root's alone whatever the file had: a fixed name, as only the update lock's holder writes it.
    sys::AtomicFileWriter oWriter(m_sFile, 0600, m_sFile + ".tmp");
    if (!oWriter.open() || !oWriter.write(sText) || !oWriter.commit()) {
        return "cannot write |" + m_sFile + "|: " + sys::errnoMessage(oWriter.error());
    }
    return std::string();
}
