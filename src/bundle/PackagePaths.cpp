#include "bundle/PackagePaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "sys/FileIO.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"

using namespace VornSupport;

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// The part of sPath after its last separator, as getAbsolutePath splits it.
VornString filePart(const VornString& sPath) {
    size_t nStart = sPath.size();
    while (nStart > 0 && sPath[nStart - 1] != '/' && sPath[nStart - 1] != '\\') --nStart;
    return sPath.substr(nStart);
}

}  // namespace

VornString PackagePaths::absolute(const VornString& sPath) {
    const VornString sFile = filePart(sPath);
    const std::string_view sDirectory(sPath.data(), sPath.size() - sFile.size());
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

PackagePaths::FileType PackagePaths::typeIn(std::string_view sDirectory, const VornString& sFile) {
    if (sDirectory != m_sOpenDirectory || !m_oOpenDirectory.valid()) {
        m_sOpenDirectory = sDirectory;
        m_oOpenDirectory = sys::ScopedFd::open(m_sOpenDirectory, O_RDONLY | O_DIRECTORY);
        m_nLookedUp = 0;
        m_bListed = false;
        m_oListing.clear();
    }
    // Read once: a directory that cannot be read is not tried again.
    if (!m_bListed && ++m_nLookedUp == kListAfter + 1 && m_oOpenDirectory.valid()) {
        m_bListed = listOpenDirectory();
    }
    if (m_bListed) {
        const auto oEntry = m_oListing.find(sFile);
        if (oEntry == m_oListing.end()) return FileType::eMissing;
        if (oEntry->second != FileType::eMissing) return oEntry->second;
    }
    struct stat oStat {};
    const int nResult = m_oOpenDirectory.valid()
                            ? ::fstatat(m_oOpenDirectory.get(), sFile.c_str(), &oStat, AT_SYMLINK_NOFOLLOW)
                            : ::lstat((m_sOpenDirectory + sFile).c_str(), &oStat);
    if (nResult != 0) return FileType::eMissing;
    if (S_ISLNK(oStat.st_mode)) return FileType::eLink;
    return S_ISREG(oStat.st_mode) ? FileType::eRegular : FileType::eOther;
}

bool PackagePaths::listOpenDirectory() {
    // A descriptor of its own: reading moves the position of the one it reads.
    sys::ScopedFd oList = sys::ScopedFd::openAt(m_oOpenDirectory.get(), ".", O_RDONLY | O_DIRECTORY);
    const int nErrno =
        sys::forEachDirectoryEntry(std::move(oList), [this](int, const char* pszName, unsigned char nType) {
            FileType eType = FileType::eMissing;
            if (nType == DT_REG) {
                eType = FileType::eRegular;
            } else if (nType == DT_LNK) {
                eType = FileType::eLink;
            } else if (nType != DT_UNKNOWN) {
                eType = FileType::eOther;
            }
            m_oListing.emplace(pszName, eType);
            return true;
        });
    if (nErrno == 0) return true;
    m_oListing.clear();
    return false;
}

bool PackagePaths::within(const VornString& sAbsolute, const VornString& sDirectory, bool& bRegularFile) {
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
    bRegularFile = false;
    // A plain name in a resolved directory resolves to itself unless it is a link; anything else
    // is resolved whole.
    bool bPlain = !sFile.empty() && sFile != "." && sFile != "..";
    if (bPlain) {
        const FileType eType =
            typeIn(std::string_view(sAbsolute.data(), sAbsolute.size() - sFile.size()), sFile);
        bPlain = eType != FileType::eLink;
        bRegularFile = eType == FileType::eRegular;
    }
    if (!oKnown->second || !bPlain || m_oDirectories.empty()) return isWithinDirectory(sAbsolute, sDirectory);
    const VornString& sPrefix = *oKnown->second;
    if (sAbsolute.size() + 1 == sPrefix.size() && sPrefix.compare(0, sAbsolute.size(), sAbsolute) == 0)
        return true;
    return sAbsolute.compare(0, sPrefix.size(), sPrefix) == 0;
}
