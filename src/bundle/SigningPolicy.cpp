#include "bundle/SigningPolicy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "bundle/TrustStore.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const SigningPolicy::kConfigFile = "/etc/kivo/kivo.conf";

namespace {

VornString trimmed(const VornString& sText) {
    const size_t nStart = sText.find_first_not_of(" \t\r");
    if (nStart == VornString::npos) return VornString();
    return sText.substr(nStart, sText.find_last_not_of(" \t\r") - nStart + 1);
}

}  // namespace

bool SigningPolicy::requireSignedBundles(const VornString& sConfigFile) {
    sys::ScopedFd oFile = sys::ScopedFd::open(sConfigFile, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (!oFile.valid()) return false;
    const int hFile = oFile.get();
    struct stat oStat;
    VornString sWhy = "not a regular file";
    VornString sText;
    if (::fstat(hFile, &oStat) == 0 && S_ISREG(oStat.st_mode) && TrustStore::ownedByRootOnly(oStat, sWhy)) {
        sWhy = sys::readAll(hFile, sText) ? "" : "it cannot be read";
    }
    if (!sWhy.empty()) {
        VLOG(1) << "SigningPolicy: ignoring |" << sConfigFile << "|: " << sWhy;
        return false;
    }
    bool bRequired = false;
    std::istringstream oLines(sText);
    VornString sLine;
    while (std::getline(oLines, sLine)) {
        const VornString sEntry = trimmed(sLine);
        const size_t nEquals = sEntry.find('=');
        if (sEntry.empty() || sEntry[0] == '#' || nEquals == VornString::npos) continue;
        if (trimmed(sEntry.substr(0, nEquals)) != "require-signed-bundles") continue;
        // The last setting counts, as in most configuration files.
        const VornString sValue = trimmed(sEntry.substr(nEquals + 1));
        bRequired = sValue == "true";
        if (!bRequired && sValue != "false") {
            VLOG(1) << "SigningPolicy: |" << sConfigFile << "|: require-signed-bundles=|" << sValue
                    << "| is neither true nor false; signatures are not required";
        }
    }
    return bRequired;
}
