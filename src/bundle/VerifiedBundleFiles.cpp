#include "bundle/VerifiedBundleFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "bundle/BundleCatalog.h"
#include "bundle/TrustStore.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const VerifiedBundleFiles::kDefaultParent = "/var/tmp";
const char* const VerifiedBundleFiles::kCatalogName = "bundle.jcat";

namespace {

// sPath without "." components, repeated or trailing slashes; empty when it holds "..".
VornString lexicallyClean(const VornString& sPath) {
    VornString sClean;
    size_t nStart = 0;
    while (nStart <= sPath.size()) {
        size_t nEnd = sPath.find('/', nStart);
        if (nEnd == VornString::npos) nEnd = sPath.size();
        const VornString sPart = sPath.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (sPart.empty() || sPart == ".") continue;
        if (sPart == "..") return VornString();
        sClean += "/" + sPart;
    }
    return sClean;
}

bool copyAll(int hFrom, int hTo) {
    char aBuffer[65536];
    for (;;) {
        int nErrno = 0;
        const size_t nRead = sys::readFully(hFrom, aBuffer, sizeof aBuffer, nErrno);
        if (nErrno != 0) {
            errno = nErrno;
            return false;
        }
        if (nRead == 0) return true;
        if (!sys::writeAll(hTo, aBuffer, nRead)) return false;
    }
}

// A read-only mapping of a whole file, released when this object goes.
class FileMapping {
public:
    FileMapping(int hFile, size_t nSize) : m_nSize(nSize) {
        if (nSize == 0) return;
        void* p = ::mmap(nullptr, nSize, PROT_READ, MAP_PRIVATE, hFile, 0);
        m_pData = p == MAP_FAILED ? nullptr : p;
    }
    ~FileMapping() {
        if (m_pData != nullptr) ::munmap(m_pData, m_nSize);
    }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    bool valid() const { return m_nSize == 0 || m_pData != nullptr; }
    const void* data() const { return m_pData; }

private:
    void* m_pData = nullptr;
    size_t m_nSize;
};

}  // namespace

VerifiedBundleFiles::VerifiedBundleFiles(const VornString& sBundleDirectory, const TrustStore& oTrust,
                                         const VornString& sParent)
    : m_sBundleDirectory(lexicallyClean(sBundleDirectory)) {
    VornString sTemplate = sParent + "/kivo-verified-XXXXXX";
    if (::mkdtemp(&sTemplate[0]) == nullptr) {
        throw VornException("VerifiedBundleFiles: cannot make a private directory below " + sParent + ": " +
                                sys::errnoMessage(errno),
                            0);
    }
    m_sPrivateDirectory = sTemplate;
    m_pCatalog = std::make_unique<BundleCatalog>(catalogFile(), oTrust);
}

VerifiedBundleFiles::~VerifiedBundleFiles() {
    try {
        VornRemoveDirectory(m_sPrivateDirectory, true);
    } catch (const VornException& oError) {
        VLOG(1) << "VerifiedBundleFiles: cannot remove |" << m_sPrivateDirectory << "|: " << oError.message();
    }
}

VornString VerifiedBundleFiles::catalogFile() const { return m_sBundleDirectory + "/" + kCatalogName; }

VornString VerifiedBundleFiles::verifiedCopy(const VornString& sFile, VornString& sReason) {
    const VornString sClean = lexicallyClean(sFile);
    if (sClean.empty() || sClean.compare(0, m_sBundleDirectory.size() + 1, m_sBundleDirectory + "/") != 0) {
        sReason = "it lies outside the bundle directory, where nothing can be signed";
        return VornString();
    }
    const VornString sId = sClean.substr(m_sBundleDirectory.size() + 1);
    sys::ScopedFd oOriginal = sys::ScopedFd::open(sClean, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    struct stat oStat;
    if (!oOriginal.valid() || ::fstat(oOriginal.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        sReason = "it is missing or not a regular file";
        return VornString();
    }
    // One directory per copy keeps the file's own name, whatever other files are called.
    const VornString sDirectory = m_sPrivateDirectory + "/" + std::to_string(++m_nCopies);
    const VornString sCopy = sDirectory + "/" + sId.substr(sId.rfind('/') + 1);
    sys::ScopedFd oCopy;
    if (::mkdir(sDirectory.c_str(), 0700) == 0) {
        oCopy = sys::ScopedFd::open(sCopy, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0700);
    }
    if (!oCopy.valid() || !copyAll(oOriginal.get(), oCopy.get()) || ::fstat(oCopy.get(), &oStat) != 0) {
        sReason = "it cannot be copied for the check: " + sys::errnoMessage(errno);
        return VornString();
    }
    const FileMapping oMapping(oCopy.get(), static_cast<size_t>(oStat.st_size));
    if (!oMapping.valid()) {
        sReason = "its copy cannot be read: " + sys::errnoMessage(errno);
        return VornString();
    }
    if (!m_pCatalog->verify(sId, oMapping.data(), static_cast<size_t>(oStat.st_size), sReason)) {
        return VornString();
    }
    return sCopy;
}
