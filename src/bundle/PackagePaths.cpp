#include "bundle/PackagePaths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"

using namespace VornSupport;

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// The part of sPath after its last separator, as getAbsolutePath splits it.
VornString filePart(const VornString& sPath) {
    const size_t nSeparator = sPath.find_last_of("\\/");
    return nSeparator == VornString::npos ? sPath : sPath.substr(nSeparator + 1);
}

}  // namespace

VornString PackagePaths::absolute(const VornString& sPath) {
    const VornString sFile = filePart(sPath);
    const VornString sDirectory = sPath.substr(0, sPath.size() - sFile.size());
    const auto oKnown = m_oDirectories.find(sDirectory);
    if (oKnown != m_oDirectories.end()) {
        if (!oKnown->second) throw VornException("getAbsolutePath: Invalid path", 0);
        return *oKnown->second + sFile;
    }
    VornString sAbsolute;
    try {
        getAbsolutePath(sPath, sAbsolute, false);
    } catch (const VornException&) {
        m_oDirectories.emplace(sDirectory, std::nullopt);
        throw;
    }
    m_oDirectories.emplace(sDirectory, sAbsolute.substr(0, sAbsolute.size() - sFile.size()));
    return sAbsolute;
}

bool PackagePaths::within(const VornString& sAbsolute, const VornString& sDirectory) {
    auto oKnown = m_oContainers.find(sDirectory);
    if (oKnown == m_oContainers.end()) {
        const std::unique_ptr<char, FreeDeleter> pResolved(::realpath(sDirectory.c_str(), nullptr));
        std::optional<VornString> sPrefix;
        if (pResolved != nullptr) {
            sPrefix = VornString(pResolved.get());
            if (sPrefix->back() != '/') *sPrefix += '/';
        }
        oKnown = m_oContainers.emplace(sDirectory, sPrefix).first;
    }
    const VornString sFile = filePart(sAbsolute);
    struct stat oStat {};
    // A plain name in a resolved directory resolves to itself unless it is a link; anything else
    // is resolved whole.
    const bool bPlain = !sFile.empty() && sFile != "." && sFile != ".." &&
                        (::lstat(sAbsolute.c_str(), &oStat) != 0 || !S_ISLNK(oStat.st_mode));
    if (!oKnown->second || !bPlain || m_oDirectories.empty()) return isWithinDirectory(sAbsolute, sDirectory);
    const VornString& sPrefix = *oKnown->second;
    if (sAbsolute.size() + 1 == sPrefix.size() && sPrefix.compare(0, sAbsolute.size(), sAbsolute) == 0)
        return true;
    return sAbsolute.compare(0, sPrefix.size(), sPrefix) == 0;
}
