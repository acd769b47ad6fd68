#include "functions/ExtractZipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornSystemModule.h"

using namespace VornSupport;

namespace {

// libarchive, from the system module; ExtractZipFile makes sure it was loaded before anything here
// runs.
const KivoSystemApi& lib() {
    VornString sWhy;
    return *systemModule(sWhy);
}

struct ArchiveReadFree {
    void operator()(struct archive* pArchive) const { lib().readFree(pArchive); }
};
using ArchiveReader = std::unique_ptr<struct archive, ArchiveReadFree>;

VornString withSlashes(const char* pszPath) {
    VornString sPath = pszPath != nullptr ? pszPath : "";
    std::replace(sPath.begin(), sPath.end(), '\\', '/');
    return sPath;
}

// A name that would place a member outside the target directory, with either separator.
bool escapesDirectory(const VornString& sName) {
    if (!sName.empty() && (sName[0] == '/' || sName[0] == '\\')) return true;
    size_t nStart = 0;
    for (;;) {
        const size_t nEnd = sName.find_first_of("/\\", nStart);
        if (sName.compare(nStart, nEnd == VornString::npos ? VornString::npos : nEnd - nStart, "..") == 0)
            return true;
        if (nEnd == VornString::npos) return false;
        nStart = nEnd + 1;
    }
}

// A zip reader over hArchive from its first byte. The descriptor stays the caller's.
ArchiveReader openReader(int hArchive, const VornString& sZip) {
    ArchiveReader pReader(lib().readNew());
    if (pReader == nullptr || ::lseek(hArchive, 0, SEEK_SET) != 0) {
        VLOG(1) << "ExtractZipFile: cannot read archive: |" << sZip << "|";
        return nullptr;
    }
    lib().readSupportFormatZip(pReader.get());
    if (lib().readOpenFd(pReader.get(), hArchive, 64 * 1024) != ARCHIVE_OK) {
        VLOG(1) << "ExtractZipFile: cannot list archive: |" << sZip
                << "|: " << lib().errorString(pReader.get());
        return nullptr;
    }
    return pReader;
}

// Why a member cannot be extracted safely, or nothing.
const char* refusalReason(struct archive_entry* pEntry, const VornString& sName) {
    if (escapesDirectory(sName)) return "member would be written outside the extraction directory";
    if (lib().entryHardlink(pEntry) != nullptr) return "member is a hard link";
    switch (lib().entryFiletype(pEntry)) {
        case AE_IFREG:
        case AE_IFDIR:
            break;
        case AE_IFLNK:
            return "member is a symbolic link";
        default:
            return "member is a device or other special file";
    }
    if (!lib().entrySizeIsSet(pEntry) || lib().entrySize(pEntry) < 0) {
        return "member does not declare its size";
    }
    return nullptr;
}

// Checks every member and adds up their sizes in nTotal. False, with a record, for a refused one.
bool checkMembers(int hArchive, const VornString& sZip, uint64_t& nTotal) {
    ArchiveReader pReader = openReader(hArchive, sZip);
    if (pReader == nullptr) return false;
    nTotal = 0;
    struct archive_entry* pEntry = nullptr;
    int nResult;
    while ((nResult = lib().readNextHeader(pReader.get(), &pEntry)) == ARCHIVE_OK) {
        const char* pszName = lib().entryPathname(pEntry);
        const VornString sName = pszName != nullptr ? pszName : "";
        const char* pszReason = pszName == nullptr || sName.empty() ? "member has no readable name"
                                                                    : refusalReason(pEntry, sName);
        if (pszReason != nullptr) {
            VLOG(1) << "ExtractZipFile: refusing archive |" << sZip << "|: " << pszReason << ": |" << sName
                    << "|";
            return false;
        }
        const uint64_t nSize = static_cast<uint64_t>(lib().entrySize(pEntry));
        if (nSize > UINT64_MAX - nTotal) {
            VLOG(1) << "ExtractZipFile: refusing archive |" << sZip << "|: member sizes overflow";
            return false;
        }
        nTotal += nSize;
    }
    if (nResult != ARCHIVE_EOF) {
        VLOG(1) << "ExtractZipFile: cannot list archive: |" << sZip
                << "|: " << lib().errorString(pReader.get());
        return false;
    }
    return true;
}

// The bytes an unprivileged writer may still use on the filesystem of sDirectory.
bool freeBytes(const VornString& sDirectory, uint64_t& nFree) {
    struct statvfs oStat;
    if (::statvfs(sDirectory.c_str(), &oStat) != 0) return false;
    nFree = static_cast<uint64_t>(oStat.f_bavail) * oStat.f_frsize;
    return true;
}

// The directory sPath below hRoot, made as needed, opened without following a link. Invalid (with
// errno) when it cannot be had.
sys::ScopedFd openDirectories(int hRoot, const VornString& sPath) {
    sys::ScopedFd oCurrent(::fcntl(hRoot, F_DUPFD_CLOEXEC, 0));
    size_t nStart = 0;
    while (oCurrent.valid() && nStart < sPath.size()) {
        size_t nEnd = sPath.find('/', nStart);
        if (nEnd == VornString::npos) nEnd = sPath.size();
        const VornString sPart = sPath.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (sPart.empty() || sPart == ".") continue;
        if (::mkdirat(oCurrent.get(), sPart.c_str(), 0755) != 0 && errno != EEXIST) return sys::ScopedFd();
        oCurrent = sys::ScopedFd(
            ::openat(oCurrent.get(), sPart.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return oCurrent;
}

// Writes the data of the current member into hFile; no more than the member declared.
bool copyData(struct archive* pReader, int hFile, int64_t nDeclared, const VornString& sZip,
              const VornString& sName) {
    int64_t nCopied = 0;
    for (;;) {
        const void* pBlock = nullptr;
        size_t nSize = 0;
        la_int64_t nOffset = 0;
        const int nResult = lib().readDataBlock(pReader, &pBlock, &nSize, &nOffset);
        if (nResult == ARCHIVE_EOF) return true;
        if (nResult != ARCHIVE_OK) {
            VLOG(1) << "ExtractZipFile: cannot read member |" << sName << "| of archive |" << sZip
                    << "|: " << lib().errorString(pReader);
            return false;
        }
        nCopied += static_cast<int64_t>(nSize);
        if (nCopied > nDeclared || nOffset < 0 || nOffset > nDeclared - static_cast<int64_t>(nSize)) {
            VLOG(1) << "ExtractZipFile: refusing archive |" << sZip << "|: member holds more data than "
                    << "its header declares: |" << sName << "|";
            return false;
        }
        if (::lseek(hFile, nOffset, SEEK_SET) != nOffset || !sys::writeAll(hFile, pBlock, nSize)) {
            VLOG(1) << "ExtractZipFile: cannot write member |" << sName << "|: " << sys::errnoMessage(errno);
            return false;
        }
    }
}

// Members are written here rather than by libarchive's disk writer: that one sets the process's
// umask to read it, and this code runs on the host's threads.
bool extractMembers(int hArchive, const VornString& sZip, int hTarget) {
    ArchiveReader pReader = openReader(hArchive, sZip);
    if (pReader == nullptr) return false;
    struct archive_entry* pEntry = nullptr;
    int nResult;
    while ((nResult = lib().readNextHeader(pReader.get(), &pEntry)) == ARCHIVE_OK) {
        const char* pszName = lib().entryPathname(pEntry);
        const VornString sName = pszName != nullptr ? pszName : "";
        // The listing was checked, but this is a second reading of the data: check again.
        if (pszName == nullptr || sName.empty() || refusalReason(pEntry, sName) != nullptr) {
            VLOG(1) << "ExtractZipFile: refusing archive |" << sZip << "|: member changed while reading: |"
                    << sName << "|";
            return false;
        }
        const bool bDirectory = lib().entryFiletype(pEntry) == AE_IFDIR;
        VornString sPath = sName;
        while (sPath.size() > 1 && sPath.back() == '/') sPath.pop_back();
        const size_t nSlash = bDirectory ? VornString::npos : sPath.rfind('/');
        const VornString sParent = bDirectory                   ? sPath
                                   : nSlash == VornString::npos ? ""
                                                                : sPath.substr(0, nSlash);
        const VornString sFile = nSlash == VornString::npos ? sPath : sPath.substr(nSlash + 1);
        sys::ScopedFd oParent = openDirectories(hTarget, sParent);
        if (!oParent.valid()) {
            VLOG(1) << "ExtractZipFile: cannot make the directory of member |" << sName
                    << "|: " << sys::errnoMessage(errno);
            return false;
        }
        if (bDirectory) continue;
        const mode_t nMode = lib().entryPerm(pEntry) & 0777;
        sys::ScopedFd oFile(::openat(oParent.get(), sFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                     nMode != 0 ? nMode : 0644));
        if (!oFile.valid()) {
            VLOG(1) << "ExtractZipFile: cannot create member |" << sName << "|: " << sys::errnoMessage(errno);
            return false;
        }
        const int64_t nDeclared = lib().entrySize(pEntry);
        if (!copyData(pReader.get(), oFile.get(), nDeclared, sZip, sName)) return false;
        // A sparse member ends with a hole: the file gets its declared length.
        if (::ftruncate(oFile.get(), nDeclared) != 0 || oFile.close() != 0) {
            VLOG(1) << "ExtractZipFile: cannot write member |" << sName << "|: " << sys::errnoMessage(errno);
            return false;
        }
    }
    if (nResult != ARCHIVE_EOF) {
        VLOG(1) << "ExtractZipFile: extraction failed: |" << sZip
                << "|: " << lib().errorString(pReader.get());
        return false;
    }
    return true;
}

}  // namespace

bool ExtractZipFile(const char* pszZipFile, const char* strDescPath) {
    try {
        VornString sWhy;
        if (systemModule(sWhy) == nullptr) {
            VLOG(1) << "ExtractZipFile: " << sWhy;
            return false;
        }
        const VornString sZip = withSlashes(pszZipFile);
        const VornString sTarget = withSlashes(strDescPath);
        sys::ScopedFd oArchive(::open(sZip.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat oStat;
        if (!oArchive.valid() || ::fstat(oArchive.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
            VLOG(1) << "ExtractZipFile: no archive file: |" << sZip << "|";
            return false;
        }
        uint64_t nNeeded = 0;
        if (!checkMembers(oArchive.get(), sZip, nNeeded)) return false;

        if (!VornCreateDirectory(sTarget)) {
            VLOG(1) << "ExtractZipFile: cannot make the extraction directory |" << sTarget
                    << "|: " << sys::errnoMessage(errno);
            return false;
        }
        sys::ScopedFd oTarget(::open(sTarget.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        uint64_t nFree = 0;
        if (!oTarget.valid() || !freeBytes(sTarget, nFree)) {
            VLOG(1) << "ExtractZipFile: cannot open the extraction directory |" << sTarget
                    << "|: " << sys::errnoMessage(errno);
            return false;
        }
        if (nNeeded > nFree) {
            VLOG(1) << "ExtractZipFile: refusing archive |" << sZip << "|: its members need " << nNeeded
                    << " bytes, but only " << nFree << " bytes are free below |" << sTarget << "|";
            return false;
        }
        return extractMembers(oArchive.get(), sZip, oTarget.get());
    } catch (const std::exception& oError) {
        VLOG(1) << "ExtractZipFile: " << oError.what();
    } catch (...) {
        VLOG(1) << "ExtractZipFile: unexpected exception";
    }
    return false;
}
