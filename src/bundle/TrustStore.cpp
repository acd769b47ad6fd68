#include "bundle/TrustStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const TrustStore::kDefaultDirectory = "/etc/kivo/trust.d";

TrustStore::TrustStore() : TrustStore(kDefaultDirectory) {}

TrustStore::TrustStore(const VornString& sDirectory) : m_sDirectory(sDirectory) {
    sys::ScopedFd oDirectory = sys::ScopedFd::open(m_sDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!oDirectory.valid()) {
        VLOG(1) << "TrustStore: no trusted certificates: cannot open |" << m_sDirectory << "|";
        return;
    }
    struct stat oStat;
    VornString sWhy;
    if (::fstat(oDirectory.get(), &oStat) != 0 || !ownedByRootOnly(oStat, sWhy)) {
        VLOG(1) << "TrustStore: ignoring the trust directory |" << m_sDirectory << "|: " << sWhy;
        return;
    }
    sys::forEachDirectoryEntry(
        std::move(oDirectory), [&](int hDirectory, const char* pszName, unsigned char) {
            const VornString sName = pszName;
            const VornString sPath = m_sDirectory + "/" + sName;
            if (::fstatat(hDirectory, pszName, &oStat, AT_SYMLINK_NOFOLLOW) != 0) return true;
            if (!S_ISREG(oStat.st_mode)) {
                VLOG(1) << "TrustStore: ignoring |" << sPath << "|: not a regular file";
                return true;
            }
            // libjcat takes PKCS#7 certificates from PEM files by their suffix and skips others.
            if (sName.size() <= 4 || sName.compare(sName.size() - 4, 4, ".pem") != 0) {
                VLOG(1) << "TrustStore: ignoring |" << sPath << "|: not a certificate file (*.pem)";
                return true;
            }
            if (!ownedByRootOnly(oStat, sWhy)) {
                VLOG(1) << "TrustStore: ignoring |" << sPath << "|: " << sWhy;
                return true;
            }
            Certificate oCertificate{sPath, std::string()};
            const sys::ScopedFd oFile =
                sys::ScopedFd::openAt(hDirectory, pszName, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
            if (oStat.st_size > static_cast<off_t>(kMaxFileSize) || !oFile.valid() ||
                !sys::readAll(oFile.get(), oCertificate.sPem) || oCertificate.sPem.size() > kMaxFileSize) {
                VLOG(1) << "TrustStore: ignoring |" << sPath << "|: it cannot be read or is larger than "
                        << kMaxFileSize << " bytes";
                return true;
            }
            m_oCertificates.push_back(std::move(oCertificate));
            return true;
        });
    std::sort(m_oCertificates.begin(), m_oCertificates.end(),
              [](const Certificate& a, const Certificate& b) { return a.sPath < b.sPath; });
}

std::vector<VornString> TrustStore::files() const {
    std::vector<VornString> oFiles;
    for (const Certificate& oCertificate : m_oCertificates) oFiles.push_back(oCertificate.sPath);
    return oFiles;
}

bool TrustStore::ownedByRootOnly(const struct stat& oStat, VornString& sWhy) {
    if (oStat.st_uid != 0) {
        sWhy = "not owned by root";
        return false;
    }
    if ((oStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        sWhy = "writable by group or others";
        return false;
    }
    return true;
}
