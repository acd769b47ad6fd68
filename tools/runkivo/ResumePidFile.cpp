#include "ResumePidFile.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"

namespace {

std::string idText(pid_t nPid) { return std::to_string(nPid) + "\n"; }

}  // namespace

ResumePidFile::ResumePidFile(std::string sFileName) : m_sFileName(std::move(sFileName)), m_nPid(::getpid()) {
    // Readable by all, as pid files are: anyone may ask the script for the status.
    sys::AtomicFileWriter oFile(m_sFileName, 0644, m_sFileName + ".tmp");
    m_bWritten = oFile.open() && oFile.write(idText(m_nPid)) && oFile.commit();
    if (!m_bWritten) {
        ::syslog(LOG_WARNING, "cannot write %s: %s", m_sFileName.c_str(),
                 sys::errnoDescription(oFile.error()).c_str());
    }
}

ResumePidFile::~ResumePidFile() {
    if (!m_bWritten) return;
    // A later resume of the script may have put its own id there.
    std::string sText;
    const sys::ScopedFd oFile = sys::ScopedFd::open(m_sFileName, O_RDONLY | O_NOFOLLOW);
    if (!oFile.valid() || !sys::readAll(oFile.get(), sText) || sText != idText(m_nPid)) return;
    if (::unlink(m_sFileName.c_str()) != 0) {
        ::syslog(LOG_WARNING, "cannot remove %s: %s", m_sFileName.c_str(),
                 sys::errnoDescription(errno).c_str());
    }
}
