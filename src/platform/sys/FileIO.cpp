#include "sys/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "sys/Paths.h"
#include "sys/ScopedFd.h"

namespace sys {

bool writeAll(int hFd, const void* pData, size_t nLength) {
    const char* p = static_cast<const char*>(pData);
    size_t nDone = 0;
    while (nDone < nLength) {
        const ssize_t n = ::write(hFd, p + nDone, nLength - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        nDone += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int hFd, std::string_view sText) { return writeAll(hFd, sText.data(), sText.size()); }

bool writeAll(int hFd, const std::string_view* pParts, size_t nParts) {
    std::vector<struct iovec> oVectors;
    oVectors.reserve(nParts);
    for (size_t i = 0; i < nParts; ++i) {
        if (!pParts[i].empty()) oVectors.push_back({const_cast<char*>(pParts[i].data()), pParts[i].size()});
    }
    size_t nFirst = 0;
    while (nFirst < oVectors.size()) {
        const auto nCount = static_cast<int>(std::min<size_t>(oVectors.size() - nFirst, IOV_MAX));
        const ssize_t n = ::writev(hFd, &oVectors[nFirst], nCount);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        // Past what was written; a part written in half keeps its rest.
        auto nLeft = static_cast<size_t>(n);
        while (nFirst < oVectors.size() && nLeft >= oVectors[nFirst].iov_len) {
            nLeft -= oVectors[nFirst].iov_len;
            ++nFirst;
        }
        if (nLeft > 0) {
            oVectors[nFirst].iov_base = static_cast<char*>(oVectors[nFirst].iov_base) + nLeft;
            oVectors[nFirst].iov_len -= nLeft;
        }
    }
    return true;
}

bool copyRange(int hFrom, off_t nOffset, size_t nLength, int hTo) {
    off_t nFrom = nOffset;
    size_t nLeft = nLength;
    bool bInKernel = true;
    while (nLeft > 0 && bInKernel) {
        const ssize_t n = ::copy_file_range(hFrom, &nFrom, hTo, nullptr, nLeft, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            bInKernel = false;
            break;
        }
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        nLeft -= static_cast<size_t>(n);
    }
    char aBuffer[64 * 1024];
    while (nLeft > 0) {
        const ssize_t n = ::pread(hFrom, aBuffer, nLeft < sizeof aBuffer ? nLeft : sizeof aBuffer, nFrom);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        if (!writeAll(hTo, aBuffer, static_cast<size_t>(n))) return false;
        nFrom += n;
        nLeft -= static_cast<size_t>(n);
    }
    return true;
}

size_t readFully(int hFd, void* pBuffer, size_t nLength, int& nErrno) {
    char* p = static_cast<char*>(pBuffer);
    size_t nDone = 0;
    nErrno = 0;
    while (nDone < nLength) {
        const ssize_t n = ::read(hFd, p + nDone, nLength - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) nErrno = errno;
        if (n <= 0) break;
        nDone += static_cast<size_t>(n);
    }
    return nDone;
}

bool readAll(int hFd, std::string& sText) {
    char aBuffer[64 * 1024];
    for (;;) {
        int nErrno = 0;
        const size_t n = readFully(hFd, aBuffer, sizeof aBuffer, nErrno);
        sText.append(aBuffer, n);
        if (nErrno != 0) {
            errno = nErrno;
            return false;
        }
        if (n < sizeof aBuffer) return true;
    }
}

bool fileExists(const std::string& sPath) {
    struct stat oStat {};
    return ::stat(sPath.c_str(), &oStat) == 0;
}

bool isRegularFile(const std::string& sPath) {
    struct stat oStat {};
    return ::stat(sPath.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode);
}

bool isDirectory(const std::string& sPath) {
    struct stat oStat {};
    return ::stat(sPath.c_str(), &oStat) == 0 && S_ISDIR(oStat.st_mode);
}

int makeDirectoryIfMissing(const std::string& sPath, mode_t nMode) {
    return ::mkdir(sPath.c_str(), nMode) == 0 || errno == EEXIST ? 0 : errno;
}

int forEachDirectoryEntry(ScopedFd oDirectory, const DirectoryEntryVisitor& fEntry) {
    if (!oDirectory.valid()) return EBADF;
    const std::unique_ptr<DIR, int (*)(DIR*)> pDir(::fdopendir(oDirectory.get()), ::closedir);
    if (pDir == nullptr) return errno;
    // The stream owns the descriptor from here on.
    const int hDirectory = oDirectory.release();
    for (;;) {
        errno = 0;
        const struct dirent* pEntry = ::readdir(pDir.get());
        if (pEntry == nullptr) return errno;
        if (std::strcmp(pEntry->d_name, ".") == 0 || std::strcmp(pEntry->d_name, "..") == 0) continue;
        if (!fEntry(hDirectory, pEntry->d_name, pEntry->d_type)) return 0;
    }
}

int syncDirectory(const std::string& sDirectory) {
    const ScopedFd oDirectory = ScopedFd::open(sDirectory, O_RDONLY | O_DIRECTORY);
    return oDirectory.valid() ? syncDirectory(oDirectory.get()) : errno;
}

int syncDirectory(int hDirectory) { return ::fsync(hDirectory) == 0 ? 0 : errno; }

DurableChange durableRename(const std::string& sFrom, const std::string& sTo) {
    DurableChange oChange;
    if (::rename(sFrom.c_str(), sTo.c_str()) != 0) {
        oChange.nErrno = errno;
        return oChange;
    }
    oChange.bChanged = true;
    const std::string sToDirectory = parentDirectory(sTo);
    const std::string sFromDirectory = parentDirectory(sFrom);
    oChange.nErrno = syncDirectory(sToDirectory);
    if (oChange.nErrno == 0 && sFromDirectory != sToDirectory) oChange.nErrno = syncDirectory(sFromDirectory);
    return oChange;
}

DurableChange durableUnlink(const std::string& sPath) {
    DurableChange oChange;
    if (::unlink(sPath.c_str()) != 0) {
        oChange.nErrno = errno;
        return oChange;
    }
    oChange.bChanged = true;
    oChange.nErrno = syncDirectory(parentDirectory(sPath));
    return oChange;
}

}  // namespace sys
