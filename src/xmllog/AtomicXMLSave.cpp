#include "xmllog/AtomicXMLSave.h"

#include <fcntl.h>
#include <libxml/encoding.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

VornString errnoText(int nErrno) {
    char szBuffer[256] = {0};
    const char* pszMessage = ::strerror_r(nErrno, szBuffer, sizeof szBuffer);
    return "errno = " + std::to_string(nErrno) + ", msg = |" + pszMessage + "|";
}

// The temporary file of one save: removed unless commit() renamed it into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const VornString& sTarget) : m_sPath(sTarget + ".tmp.XXXXXX"), m_hFile(-1) {
        m_hFile = ::mkostemp(&m_sPath[0], O_CLOEXEC);
        if (m_hFile < 0) {
            m_nErrno = errno;
            m_sPath.clear();
        }
    }
    ~TemporaryFile() {
        if (m_hFile >= 0) ::close(m_hFile);
        if (!m_sPath.empty()) ::unlink(m_sPath.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return m_hFile >= 0; }
    int handle() const { return m_hFile; }
    const VornString& path() const { return m_sPath; }
    int lastErrno() const { return m_nErrno; }

    // Flushes the data to disk and closes the file.
    bool sync() {
        if (::fsync(m_hFile) != 0) {
            m_nErrno = errno;
            return false;
        }
        const int hFile = m_hFile;
        m_hFile = -1;
        if (::close(hFile) != 0) {
            m_nErrno = errno;
            return false;
        }
        return true;
    }

    // Renames the file over sTarget; afterwards the destructor leaves it alone.
    bool commit(const VornString& sTarget) {
        if (::rename(m_sPath.c_str(), sTarget.c_str()) != 0) {
            m_nErrno = errno;
            return false;
        }
        m_sPath.clear();
        return true;
    }

private:
    VornString m_sPath;
    int m_hFile;
    int m_nErrno = 0;
};

// Output sink for libxml2. A failed write is remembered here and reported as written, so that libxml2
// does not print its own I/O error; the caller checks nErrno afterwards.
struct FileSink {
    int hFile;
    int nErrno;
};

int writeToSink(void* pContext, const char* pBuffer, int nLength) {
    auto* pSink = static_cast<FileSink*>(pContext);
    size_t nDone = 0;
    while (pSink->nErrno == 0 && nDone < static_cast<size_t>(nLength)) {
        const ssize_t n = ::write(pSink->hFile, pBuffer + nDone, static_cast<size_t>(nLength) - nDone);
        if (n < 0) {
            if (errno != EINTR) pSink->nErrno = errno;
        } else if (n == 0) {
            pSink->nErrno = EIO;
        } else {
            nDone += static_cast<size_t>(n);
        }
    }
    return nLength;
}

// The new file keeps the permissions and owner of the file it replaces.
void takeOverAttributes(int hFile, const VornString& sTarget) {
    struct stat oOld {};
    if (::lstat(sTarget.c_str(), &oOld) != 0 || !S_ISREG(oOld.st_mode)) return;
    if (oOld.st_uid != ::geteuid() || oOld.st_gid != ::getegid()) {
        if (::fchown(hFile, oOld.st_uid, oOld.st_gid) != 0) {
            VLOG(4) << "saveXMLDocAtomically: owner of |" << sTarget << "| not kept, " << errnoText(errno);
        }
    }
    if (::fchmod(hFile, oOld.st_mode & 0777) != 0) {
        VLOG(4) << "saveXMLDocAtomically: mode of |" << sTarget << "| not kept, " << errnoText(errno);
    }
}

void syncDirectoryOf(const VornString& sFileName) {
    const size_t nSeparator = sFileName.rfind('/');
    const VornString sDirectory = nSeparator == VornString::npos
                                      ? VornString(".")
                                      : sFileName.substr(0, nSeparator == 0 ? 1 : nSeparator);
    const int hDirectory = ::open(sDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hDirectory < 0 || ::fsync(hDirectory) != 0) {
        // The rename has happened; only its durability across a power loss is in doubt.
        VLOG(2) << "saveXMLDocAtomically: could not flush directory |" << sDirectory << "|, "
                << errnoText(errno);
    }
    if (hDirectory >= 0) ::close(hDirectory);
}

}  // namespace

bool saveXMLDocAtomically(xmlDocPtr oDoc, const VornString& sFileName) {
    if (oDoc == nullptr) {
        VLOG(1) << "saveXMLDocAtomically: no document to write to |" << sFileName << "|";
        return false;
    }
    if (sFileName.empty()) {
        VLOG(1) << "saveXMLDocAtomically: no file name";
        return false;
    }
    xmlCharEncodingHandlerPtr pEncoder = nullptr;
    const char* pszEncoding = reinterpret_cast<const char*>(oDoc->encoding);
    if (pszEncoding != nullptr) {
        pEncoder = xmlFindCharEncodingHandler(pszEncoding);
        if (pEncoder == nullptr) {
            VLOG(1) << "saveXMLDocAtomically: no encoder for |" << pszEncoding << "|";
            return false;
        }
    }

    TemporaryFile oTemporary(sFileName);
    if (!oTemporary.isOpen()) {
        VLOG(1) << "saveXMLDocAtomically: could not create a temporary file for |" << sFileName << "|, "
                << errnoText(oTemporary.lastErrno());
        return false;
    }
    takeOverAttributes(oTemporary.handle(), sFileName);

    FileSink oSink{oTemporary.handle(), 0};
    xmlOutputBufferPtr pOutput = xmlOutputBufferCreateIO(writeToSink, nullptr, &oSink, pEncoder);
    if (pOutput == nullptr) {
        VLOG(1) << "saveXMLDocAtomically: could not create an output buffer for |" << sFileName << "|";
        if (pEncoder != nullptr) xmlCharEncCloseFunc(pEncoder);
        return false;
    }
    // Closes pOutput in every case.
    const int nWritten = xmlSaveFormatFileTo(pOutput, oDoc, pszEncoding, 0);
    if (oSink.nErrno != 0) {
        VLOG(1) << "saveXMLDocAtomically: could not write |" << oTemporary.path() << "|, "
                << errnoText(oSink.nErrno);
        return false;
    }
    if (nWritten < 0) {
        VLOG(1) << "saveXMLDocAtomically: could not serialise the document for |" << sFileName << "|";
        return false;
    }
    if (!oTemporary.sync()) {
        VLOG(1) << "saveXMLDocAtomically: could not flush |" << oTemporary.path() << "|, "
                << errnoText(oTemporary.lastErrno());
        return false;
    }
    if (!oTemporary.commit(sFileName)) {
        VLOG(1) << "saveXMLDocAtomically: could not rename |" << oTemporary.path() << "| to |" << sFileName
                << "|, " << errnoText(oTemporary.lastErrno());
        return false;
    }
    syncDirectoryOf(sFileName);
    return true;
}
