#include "sys/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "sys/FileIO.h"
#include "sys/Paths.h"

namespace sys {

AtomicFileWriter::AtomicFileWriter(std::string sTarget)
    : m_hDirectory(AT_FDCWD),
      m_sTarget(std::move(sTarget)),
      m_sTemporary(joinPath(parentDirectory(m_sTarget), kTemporaryPrefix) +
                   std::string(kTemporaryRandomLength, 'X')),
      m_bKeepAttributes(true),
      m_nMode(0600) {}

AtomicFileWriter::AtomicFileWriter(std::string sTarget, mode_t nMode, std::string sTemporary)
    : AtomicFileWriter(AT_FDCWD, std::move(sTarget), nMode, std::move(sTemporary)) {}

AtomicFileWriter::AtomicFileWriter(int hDirectory, std::string sTarget, mode_t nMode, std::string sTemporary)
    : m_hDirectory(hDirectory),
      m_sTarget(std::move(sTarget)),
      m_sTemporary(std::move(sTemporary)),
      m_bKeepAttributes(false),
      m_nMode(nMode) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (m_hFile >= 0) ::close(m_hFile);
    if (m_bCreated) ::unlinkat(m_hDirectory, m_sTemporary.c_str(), 0);
}

bool AtomicFileWriter::fail(Step eStep, int nErrno) {
    m_eFailed = eStep;
    m_nErrno = nErrno;
    return false;
}

bool AtomicFileWriter::open() {
    if (m_bKeepAttributes) {
        m_hFile = ::mkostemp(&m_sTemporary[0], O_CLOEXEC);
    } else {
        ::unlinkat(m_hDirectory, m_sTemporary.c_str(), 0);
        m_hFile = ::openat(m_hDirectory, m_sTemporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m_nMode);
    }
    if (m_hFile < 0) return fail(Step::eCreate, errno);
    m_bCreated = true;
    if (m_bKeepAttributes) {
        takeOverAttributes();
    } else if (::fchmod(m_hFile, m_nMode) != 0) {
        // The creation mode passed the umask; the file must have exactly this one.
        return fail(Step::eAttributes, errno);
    }
    return true;
}

void AtomicFileWriter::takeOverAttributes() {
    struct stat oOld {};
    if (::lstat(m_sTarget.c_str(), &oOld) != 0 || !S_ISREG(oOld.st_mode)) return;
    if ((oOld.st_uid != ::geteuid() || oOld.st_gid != ::getegid()) &&
        ::fchown(m_hFile, oOld.st_uid, oOld.st_gid) != 0) {
        m_nOwnerErrno = errno;
    }
    if (::fchmod(m_hFile, oOld.st_mode & 0777) != 0) m_nModeErrno = errno;
}

bool AtomicFileWriter::write(std::string_view sText) {
    if (!writeAll(m_hFile, sText)) return fail(Step::eWrite, errno);
    return true;
}

bool AtomicFileWriter::write(const std::string_view* pParts, size_t nParts) {
    if (!writeAll(m_hFile, pParts, nParts)) return fail(Step::eWrite, errno);
    return true;
}

bool AtomicFileWriter::commit() {
    if (::fsync(m_hFile) != 0) return fail(Step::eFlush, errno);
    const int hFile = m_hFile;
    m_hFile = -1;
    if (::close(hFile) != 0) return fail(Step::eFlush, errno);
    if (::renameat(m_hDirectory, m_sTemporary.c_str(), m_hDirectory, m_sTarget.c_str()) != 0) {
        return fail(Step::eRename, errno);
    }
    m_bCreated = false;
    m_nDirectoryErrno =
        m_hDirectory == AT_FDCWD ? syncDirectory(parentDirectory(m_sTarget)) : syncDirectory(m_hDirectory);
    return true;
}

}  // namespace sys
