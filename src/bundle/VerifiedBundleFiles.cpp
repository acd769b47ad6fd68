#include "bundle/VerifiedBundleFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "bundle/BundleCatalog.h"
#include "bundle/BundleManifest.h"
#include "bundle/SignatureModule.h"
#include "bundle/TrustStore.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const VerifiedBundleFiles::kDefaultParent = "/var/tmp";
const char* const VerifiedBundleFiles::kDirectoryPrefix = "kivo-verified-";
const char* const VerifiedBundleFiles::kCatalogName = "bundle.jcat";

namespace {

// A fresh directory may be taken by another call's removal of leftovers before it is held.
const int kDirectoryAttempts = 5;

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

// The regular file sPath opened without following a link; invalid when it is anything else.
sys::ScopedFd openRegular(const VornString& sPath, struct stat& oStat) {
    sys::ScopedFd oFile = sys::ScopedFd::open(sPath, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (oFile.valid() && (::fstat(oFile.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode))) oFile.reset();
    return oFile;
}

// Copies exactly the nSize bytes the entry lists from hFrom to hTo, hashing them on the way. Why
// the copy does not match; empty when it does.
VornString copyChecked(int hFrom, int hTo, const BundleManifestEntry& oEntry,
                       const SignatureModule& oModule) {
    SignatureModule::Sha256 oHash(oModule);
    char aBuffer[65536];
    uint64_t nLeft = oEntry.nSize;
    while (nLeft > 0) {
        int nErrno = 0;
        const size_t nRead = sys::readFully(
            hFrom, aBuffer, static_cast<size_t>(std::min<uint64_t>(sizeof aBuffer, nLeft)), nErrno);
        if (nErrno != 0) return "it cannot be read: " + sys::errnoMessage(nErrno);
        if (nRead == 0)
            return "it ended before the " + std::to_string(oEntry.nSize) + " bytes the manifest lists";
        oHash.update(aBuffer, nRead);
        if (!sys::writeAll(hTo, aBuffer, nRead))
            return "it cannot be copied for the check: " + sys::errnoMessage(errno);
        nLeft -= nRead;
    }
    int nErrno = 0;
    if (sys::readFully(hFrom, aBuffer, 1, nErrno) != 0) {
        return "it grew beyond the " + std::to_string(oEntry.nSize) + " bytes the manifest lists";
    }
    if (oHash.finishHex() != oEntry.sSha256) return "its SHA-256 is not the one the manifest lists";
    return VornString();
}

}  // namespace

VerifiedBundleFiles::VerifiedBundleFiles(const VornString& sBundleDirectory, const TrustStore& oTrust,
                                         const VornString& sParent)
    : m_sBundleDirectory(lexicallyClean(sBundleDirectory)) {
    m_sRefusal = checkManifest(oTrust);
    if (!m_sRefusal.empty()) {
        m_pManifest.reset();
        return;
    }
    makePrivateDirectory(sParent);
}

VerifiedBundleFiles::~VerifiedBundleFiles() {
    if (m_sPrivateDirectory.empty()) return;
    try {
        VornRemoveDirectory(m_sPrivateDirectory, true);
    } catch (const VornException& oError) {
        VLOG(1) << "VerifiedBundleFiles: cannot remove |" << m_sPrivateDirectory << "|: " << oError.message();
    }
}

VornString VerifiedBundleFiles::catalogFile() const { return m_sBundleDirectory + "/" + kCatalogName; }

VornString VerifiedBundleFiles::manifestFile() const {
    return m_sBundleDirectory + "/" + BundleManifest::kFileName;
}

VornString VerifiedBundleFiles::checkManifest(const TrustStore& oTrust) {
    const BundleCatalog oCatalog(catalogFile());
    if (!oCatalog.valid()) return oCatalog.error();
    struct stat oStat {};
    const sys::ScopedFd oManifest = openRegular(manifestFile(), oStat);
    if (!oManifest.valid()) {
        return "the bundle has no manifest (" + VornString(BundleManifest::kFileName) +
               "): signatures of single files are not accepted";
    }
    if (static_cast<uint64_t>(oStat.st_size) > BundleManifest::kMaxSize) {
        return "the manifest is larger than " + std::to_string(BundleManifest::kMaxSize) + " bytes";
    }
    std::string sText(static_cast<size_t>(oStat.st_size) + 1, '\0');
    int nErrno = 0;
    sText.resize(sys::readFully(oManifest.get(), &sText[0], sText.size(), nErrno));
    if (nErrno != 0) return "the manifest cannot be read: " + sys::errnoMessage(nErrno);
    if (sText.size() > BundleManifest::kMaxSize) {
        return "the manifest is larger than " + std::to_string(BundleManifest::kMaxSize) + " bytes";
    }
    VornString sSigner;
    VornString sReason;
    // The one signature check of the bundle: the manifest's exact bytes.
    if (!oCatalog.verify(BundleManifest::kFileName, sText, oTrust, sSigner, sReason)) return sReason;
    m_pModule = SignatureModule::get(sReason);
    if (m_pModule == nullptr) return sReason;
    m_pManifest = BundleManifest::parse(sText, sSigner, sReason);
    if (m_pManifest == nullptr) return sReason;
    if (m_pManifest->expires() && *m_pManifest->expires() <= std::time(nullptr)) {
        return "the manifest expired on " + BundleManifest::timeText(*m_pManifest->expires());
    }
    VLOG(3) << "VerifiedBundleFiles: the manifest of |" << m_sBundleDirectory << "| (|"
            << m_pManifest->identity() << "| version " << m_pManifest->version() << ") is signed by |"
            << sSigner << "|";
    return VornString();
}

void VerifiedBundleFiles::makePrivateDirectory(const VornString& sParent) {
    for (int i = 0; i < kDirectoryAttempts; ++i) {
        VornString sTemplate = sParent + "/" + kDirectoryPrefix + "XXXXXX";
        if (::mkdtemp(&sTemplate[0]) == nullptr) {
            throw VornException("VerifiedBundleFiles: cannot make a private directory below " + sParent +
                                    ": " + sys::errnoMessage(errno),
                                0);
        }
        sys::ScopedFd oHold = sys::ScopedFd::open(sTemplate, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        struct stat oStat {};
        // Still there once held: another call's removal of leftovers did not take it meanwhile.
        if (oHold.valid() && ::flock(oHold.get(), LOCK_SH) == 0 && ::fstat(oHold.get(), &oStat) == 0 &&
            oStat.st_nlink > 0) {
            m_sPrivateDirectory = sTemplate;
            m_oHold = std::move(oHold);
            return;
        }
    }
    throw VornException("VerifiedBundleFiles: cannot hold a private directory below " + sParent, 0);
}

VornString VerifiedBundleFiles::verifiedCopy(const VornString& sFile, VornString& sReason) {
    if (!trusted()) {
        sReason = m_sRefusal;
        return VornString();
    }
    const VornString sClean = lexicallyClean(sFile);
    if (sClean.empty() || sClean.compare(0, m_sBundleDirectory.size() + 1, m_sBundleDirectory + "/") != 0) {
        sReason = "it lies outside the bundle directory, where nothing can be signed";
        return VornString();
    }
    const VornString sId = sClean.substr(m_sBundleDirectory.size() + 1);
    const BundleManifestEntry* pEntry = m_pManifest->entry(sId);
    if (pEntry == nullptr) {
        sReason = "the manifest does not list it";
        return VornString();
    }
    struct stat oStat {};
    const sys::ScopedFd oOriginal = openRegular(sClean, oStat);
    if (!oOriginal.valid()) {
        sReason = "it is missing or not a regular file";
        return VornString();
    }
    if (static_cast<uint64_t>(oStat.st_size) != pEntry->nSize) {
        sReason = "it is " + std::to_string(oStat.st_size) + " bytes, not the " +
                  std::to_string(pEntry->nSize) + " bytes the manifest lists";
        return VornString();
    }
    struct statvfs oSpace {};
    if (::statvfs(m_sPrivateDirectory.c_str(), &oSpace) == 0 &&
        static_cast<uint64_t>(oSpace.f_bavail) * oSpace.f_frsize < pEntry->nSize) {
        sReason = "there is not enough free space below |" + m_sPrivateDirectory + "| to copy its " +
                  std::to_string(pEntry->nSize) + " bytes for the check";
        return VornString();
    }
    // One directory per copy keeps the file's own name, whatever other files are called.
    const VornString sDirectory = m_sPrivateDirectory + "/" + std::to_string(++m_nCopies);
    const VornString sCopy = sDirectory + "/" + sId.substr(sId.rfind('/') + 1);
    sys::ScopedFd oCopy;
    if (::mkdir(sDirectory.c_str(), 0700) == 0) {
        oCopy = sys::ScopedFd::open(sCopy, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0700);
    }
    if (!oCopy.valid()) {
        sReason = "it cannot be copied for the check: " + sys::errnoMessage(errno);
        return VornString();
    }
    sReason = copyChecked(oOriginal.get(), oCopy.get(), *pEntry, *m_pModule);
    if (sReason.empty() && oCopy.close() != 0)
        sReason = "it cannot be copied for the check: " + sys::errnoMessage(errno);
    if (!sReason.empty()) {
        ::unlink(sCopy.c_str());
        return VornString();
    }
    return sCopy;
}
