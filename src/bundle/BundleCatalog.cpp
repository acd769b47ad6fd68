/*
 * Loads a signature catalog into memory once and checks data against it on request. The
 * constructor does all the catalog's file access: it opens and reads the file within a size limit,
 * unpacks gzip, and keeps either the text or an error. A bad catalog surfaces later, when verify()
 * returns false with the stored error. Otherwise verify() passes the text to a SignatureModule
 * context loaded with the trust store's certificates.
 */
#include "bundle/BundleCatalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>

#include "bundle/SignatureModule.h"
#include "bundle/TrustStore.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

// Reads at most nLimit bytes of the file; false when it holds more or cannot be read.
bool readBounded(int hFile, size_t nLimit, std::string& sData) {
    // One byte of room beyond the limit tells a full file from an oversized one: with nLimit 10,
    // an 11-byte file gives nRead 11 and fails.
    sData.resize(nLimit + 1);
    int nErrno = 0;
    const size_t nRead = sys::readFully(hFile, &sData[0], sData.size(), nErrno);
    sData.resize(nRead);
    return nErrno == 0 && nRead <= nLimit;
}

// The gzip stream sCompressed decompressed into sText; stops, and says why, once more than nLimit
// bytes come out.
VornString inflateBounded(const std::string& sCompressed, size_t nLimit, std::string& sText) {
    z_stream oStream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    if (inflateInit2(&oStream, 16 + MAX_WBITS) != Z_OK) return "it cannot be decompressed";
    oStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sCompressed.data()));
    oStream.avail_in = static_cast<uInt>(sCompressed.size());
    char aBuffer[65536];
    VornString sWhy;
    for (;;) {
        oStream.next_out = reinterpret_cast<Bytef*>(aBuffer);
        oStream.avail_out = sizeof aBuffer;
        const int rc = inflate(&oStream, Z_NO_FLUSH);
        sText.append(aBuffer, sizeof aBuffer - oStream.avail_out);
        // Checked after every chunk, so a tiny file that expands enormously overshoots the limit
        // by at most one 64 KiB buffer.
        if (sText.size() > nLimit) {
            sWhy = "it holds more than " + std::to_string(nLimit) + " bytes when decompressed";
            break;
        }
        if (rc == Z_STREAM_END) break;
        // A truncated stream also ends here: with no input left, inflate() returns Z_BUF_ERROR.
        if (rc != Z_OK) {
            sWhy = "it is not a valid compressed file";
            break;
        }
    }
    inflateEnd(&oStream);
    if (!sWhy.empty()) sText.clear();
    return sWhy;
}

}  // namespace

BundleCatalog::BundleCatalog(const VornString& sCatalogFile) {
    // O_NONBLOCK keeps the open from hanging on a FIFO before the regular-file test below can
    // reject it.
    sys::ScopedFd oFile = sys::ScopedFd::open(sCatalogFile, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    struct stat oStat {};
    if (!oFile.valid() || ::fstat(oFile.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        m_sError = "the catalog is missing";
        return;
    }
    std::string sData;
    // The size from fstat() rejects early; the bounded read still catches a file that grows
    // afterwards.
    if (static_cast<uint64_t>(oStat.st_size) > kMaxFileSize ||
        !readBounded(oFile.get(), kMaxFileSize, sData)) {
        m_sError = "the catalog is larger than " + std::to_string(kMaxFileSize) + " bytes or cannot be read";
        return;
    }
    // jcat-tool writes gzip; plain JSON is read as it is, within the same bound.
    const bool bCompressed = sData.size() >= 2 && static_cast<unsigned char>(sData[0]) == 0x1f &&
                             static_cast<unsigned char>(sData[1]) == 0x8b;
    if (!bCompressed) {
        m_sText = std::move(sData);
        return;
    }
    const VornString sWhy = inflateBounded(sData, kMaxSize, m_sText);
    if (!sWhy.empty()) m_sError = "the catalog cannot be read: " + sWhy;
}

bool BundleCatalog::verify(const VornString& sId, const std::string& sData, const TrustStore& oTrust,
                           VornString& sSigner, VornString& sReason) const {
    if (!valid()) {
        sReason = m_sError;
        return false;
    }
    const SignatureModule* pModule = SignatureModule::get(sReason);
    if (pModule == nullptr) return false;
    SignatureModule::Context oContext(*pModule);
    for (const TrustStore::Certificate& oCertificate : oTrust.certificates()) {
        VornString sWhy;
        // An unusable certificate is logged and skipped, so it does not block the others.
        if (!oContext.addAnchors(oCertificate.sPem, sWhy)) {
            VLOG(1) << "TrustStore: ignoring |" << oCertificate.sPath << "|: " << sWhy;
        }
    }
    return oContext.verify(m_sText, sId, sData, sSigner, sReason);
}
