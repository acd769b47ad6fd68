#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "sys/ScopedFd.h"

namespace sys {

// Writes all nLength bytes, retrying after interruptions and short writes. Returns false when a
// write failed (errno says why; EIO for a write that made no progress); some bytes may have been
// written then.
bool writeAll(int hFd, const void* pData, size_t nLength);
bool writeAll(int hFd, std::string_view sText);
// Writes the nParts texts one after the other, as writeAll of their concatenation would, without
// copying them together first (writev).
bool writeAll(int hFd, const std::string_view* pParts, size_t nParts);

// Appends nLength bytes of hFrom, starting at nOffset, to hTo at its file position, in the kernel
// where it can (copy_file_range), else through a small buffer; hFrom's position is not used.
// Returns false when a read or write failed or hFrom ended early (errno says why; EIO for an early
// end); some bytes may have been written then.
bool copyRange(int hFrom, off_t nOffset, size_t nLength, int hTo);

// Reads until nLength bytes arrived, retrying after interruptions. Returns the number of bytes read:
// fewer than nLength at the end of the file (nErrno 0) or after a failed read (nErrno its errno).
size_t readFully(int hFd, void* pBuffer, size_t nLength, int& nErrno);

// Appends everything up to the end of the file to sText. Returns false when a read failed (errno
// says why); what was read before stays in sText.
bool readAll(int hFd, std::string& sText);

// True when sPath names something (stat follows links).
bool fileExists(const std::string& sPath);
// True when sPath names a regular file, or a link to one.
bool isRegularFile(const std::string& sPath);
// True when sPath names a directory, or a link to one.
bool isDirectory(const std::string& sPath);

// Makes the directory sPath with nMode when nothing has that name yet; something already there is
// left as it is. Returns 0, or the errno of the mkdir that failed.
int makeDirectoryIfMissing(const std::string& sPath, mode_t nMode);

// Calls fEntry with the directory's descriptor (for the *at calls), the name and the type (a dirent
// d_type, DT_UNKNOWN where the file system gives none) of each entry of the directory oDirectory
// holds, "." and ".." left out, until it returns false; oDirectory is closed afterwards. Returns 0,
// or the errno of the read that failed (EBADF for no descriptor); the entries read before a failed
// read have been given.
using DirectoryEntryVisitor = std::function<bool(int hDirectory, const char* pszName, unsigned char nType)>;
int forEachDirectoryEntry(ScopedFd oDirectory, const DirectoryEntryVisitor& fEntry);

// Flushes the directory entry changes of sDirectory to disk. Returns 0, or the errno of the open
// or fsync that failed.
int syncDirectory(const std::string& sDirectory);
// The same for the directory open as hDirectory.
int syncDirectory(int hDirectory);

// The outcome of a change to a directory that must survive a power loss.
struct DurableChange {
    // The rename or unlink took place.
    bool bChanged = false;
    // 0, or the errno of the failed rename or unlink (bChanged false), or of the failed flush of
    // the directory afterwards (bChanged true: the change is visible but may not survive a crash).
    int nErrno = 0;
    bool ok() const { return bChanged && nErrno == 0; }
};

// rename(2) of sFrom to sTo, then the directory that holds sTo (and that of sFrom when it is
// another) flushed to disk.
DurableChange durableRename(const std::string& sFrom, const std::string& sTo);
// unlink(2) of sPath, then the directory that held it flushed to disk.
DurableChange durableUnlink(const std::string& sPath);

}  // namespace sys
