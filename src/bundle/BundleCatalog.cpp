#include "bundle/BundleCatalog.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

// libjcat's headers do not declare C linkage themselves.
extern "C" {
#include <jcat.h>
}

#include "bundle/TrustStore.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

// Ownership of one GLib object or value.
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
    void operator()(GError* p) const { g_error_free(p); }
};
struct GBytesUnref {
    void operator()(GBytes* p) const { g_bytes_unref(p); }
};
struct GPtrArrayUnref {
    void operator()(GPtrArray* p) const { g_ptr_array_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GPtrArrayPtr = std::unique_ptr<GPtrArray, GPtrArrayUnref>;

// A catalog is a few kilobytes per file; anything far larger is not one.
const size_t kMaxCatalogSize = 64 * 1024 * 1024;

VornString errorText(const GError* pError) {
    return pError != nullptr && pError->message != nullptr ? VornString(pError->message)
                                                           : VornString("unknown error");
}

}  // namespace

struct BundleCatalog::Jcat {
    GObjectPtr<JcatContext> pContext{jcat_context_new()};
    GObjectPtr<JcatFile> pFile{jcat_file_new()};
};

BundleCatalog::BundleCatalog(const VornString& sCatalogFile, const TrustStore& oTrust)
    : m_pJcat(std::make_unique<Jcat>()) {
    // Only signatures count: a checksum proves nothing about who made the file.
    jcat_context_blob_kind_disallow(m_pJcat->pContext.get(), JCAT_BLOB_KIND_SHA256);
    jcat_context_blob_kind_disallow(m_pJcat->pContext.get(), JCAT_BLOB_KIND_SHA1);
    jcat_context_blob_kind_disallow(m_pJcat->pContext.get(), JCAT_BLOB_KIND_SHA512);
    jcat_context_blob_kind_disallow(m_pJcat->pContext.get(), JCAT_BLOB_KIND_GPG);
    for (const VornString& sCertificate : oTrust.files()) {
        jcat_context_add_public_key(m_pJcat->pContext.get(), sCertificate.c_str());
    }

    sys::ScopedFd oFile = sys::ScopedFd::open(sCatalogFile, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    struct stat oStat;
    VornString sData;
    if (!oFile.valid() || ::fstat(oFile.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        m_sError = "the catalog is missing";
        return;
    }
    if (static_cast<uint64_t>(oStat.st_size) > kMaxCatalogSize || !sys::readAll(oFile.get(), sData)) {
        m_sError = "the catalog cannot be read";
        return;
    }
    GBytesPtr pBytes(g_bytes_new(sData.data(), sData.size()));
    GObjectPtr<GInputStream> pStream(g_memory_input_stream_new_from_bytes(pBytes.get()));
    GError* pError = nullptr;
    if (!jcat_file_import_stream(m_pJcat->pFile.get(), pStream.get(), JCAT_IMPORT_FLAG_NONE, nullptr,
                                 &pError)) {
        GErrorPtr pOwned(pError);
        m_sError = "the catalog cannot be read: " + errorText(pError);
    }
}

BundleCatalog::~BundleCatalog() = default;

bool BundleCatalog::valid() const { return m_sError.empty(); }

bool BundleCatalog::verify(const VornString& sId, const void* pData, size_t nSize,
                           VornString& sReason) const {
    if (!valid()) {
        sReason = m_sError;
        return false;
    }
    GError* pError = nullptr;
    GObjectPtr<JcatItem> pItem(jcat_file_get_item_by_id(m_pJcat->pFile.get(), sId.c_str(), &pError));
    if (pItem == nullptr) {
        GErrorPtr pOwned(pError);
        sReason = "the catalog has no signature for it";
        return false;
    }
    GBytesPtr pBytes(g_bytes_new_static(nSize > 0 ? pData : "", nSize));
    // Each signature on its own, so that a refusal can tell why the last one did not count.
    GPtrArrayPtr pBlobs(jcat_item_get_blobs_by_kind(pItem.get(), JCAT_BLOB_KIND_PKCS7));
    if (pBlobs == nullptr || pBlobs->len == 0) {
        sReason = "the catalog holds no PKCS#7 signature for it";
        return false;
    }
    for (guint i = 0; i < pBlobs->len; ++i) {
        auto* pBlob = static_cast<JcatBlob*>(g_ptr_array_index(pBlobs.get(), i));
        GObjectPtr<JcatResult> pResult(jcat_context_verify_blob(m_pJcat->pContext.get(), pBytes.get(), pBlob,
                                                                JCAT_VERIFY_FLAG_NONE, &pError));
        if (pResult != nullptr) return true;
        GErrorPtr pOwned(pError);
        sReason = "no trusted signature matches it: " + errorText(pError);
        pError = nullptr;
    }
    return false;
}
