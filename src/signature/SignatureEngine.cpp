// The signature module: PKCS#7 signatures of a Jcat catalog checked against trust anchors with
// GnuTLS, and SHA-256. Loaded by the library only when a call checks a signature.
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/pkcs7.h>
#include <gnutls/x509.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

// libjcat's headers do not declare C linkage themselves.
extern "C" {
#include <jcat.h>
}

#include "signature/SignatureApi.h"

struct KivoSignatureContext {
    gnutls_x509_trust_list_t pTrust = nullptr;
    // The anchors (owned by pTrust), to find a signer that is an anchor itself.
    std::vector<gnutls_x509_crt_t> oAnchors;
};

struct KivoSha256 {
    gnutls_hash_hd_t pHash = nullptr;
};

namespace {

struct Pkcs7Deinit {
    void operator()(gnutls_pkcs7_int* p) const { gnutls_pkcs7_deinit(p); }
};
struct CrtDeinit {
    void operator()(gnutls_x509_crt_int* p) const { gnutls_x509_crt_deinit(p); }
};
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GPtrArrayUnref {
    void operator()(GPtrArray* p) const { g_ptr_array_unref(p); }
};
using Pkcs7Ptr = std::unique_ptr<gnutls_pkcs7_int, Pkcs7Deinit>;
using CrtPtr = std::unique_ptr<gnutls_x509_crt_int, CrtDeinit>;

void copyText(char* pszTo, size_t nSize, const std::string& sText) {
    if (nSize == 0) return;
    std::snprintf(pszTo, nSize, "%s", sText.c_str());
}

// The datum's bytes, freed with gnutls_free.
struct OwnedDatum {
    gnutls_datum_t oDatum{nullptr, 0};
    ~OwnedDatum() { gnutls_free(oDatum.data); }
    OwnedDatum() = default;
    OwnedDatum(const OwnedDatum&) = delete;
    OwnedDatum& operator=(const OwnedDatum&) = delete;
    bool equals(const gnutls_datum_t& oOther) const {
        return oDatum.size == oOther.size && std::memcmp(oDatum.data, oOther.data, oOther.size) == 0;
    }
};

std::string dateText(time_t nTime) {
    struct tm oTm {};
    char aText[32] = "";
    if (gmtime_r(&nTime, &oTm) != nullptr) std::strftime(aText, sizeof aText, "%Y-%m-%dT%H:%M:%SZ", &oTm);
    return aText;
}

std::string nameOf(gnutls_x509_crt_t pCrt) {
    OwnedDatum oDn;
    if (gnutls_x509_crt_get_dn3(pCrt, &oDn.oDatum, 0) < 0 || oDn.oDatum.data == nullptr) return "(no name)";
    return std::string(reinterpret_cast<const char*>(oDn.oDatum.data), oDn.oDatum.size);
}

// Whether pCrt is the certificate with this issuer and serial number.
bool identifies(gnutls_x509_crt_t pCrt, const gnutls_pkcs7_signature_info_st& oInfo) {
    OwnedDatum oIssuer;
    unsigned char aSerial[128];
    size_t nSerial = sizeof aSerial;
    return gnutls_x509_crt_get_raw_issuer_dn(pCrt, &oIssuer.oDatum) >= 0 && oIssuer.equals(oInfo.issuer_dn) &&
           gnutls_x509_crt_get_serial(pCrt, aSerial, &nSerial) >= 0 && nSerial == oInfo.signer_serial.size &&
           std::memcmp(aSerial, oInfo.signer_serial.data, nSerial) == 0;
}

// The certificates carried in the signature.
std::vector<CrtPtr> embeddedCertificates(gnutls_pkcs7_t pPkcs7) {
    std::vector<CrtPtr> oCertificates;
    const int nCount = gnutls_pkcs7_get_crt_count(pPkcs7);
    for (int i = 0; i < nCount; ++i) {
        OwnedDatum oRaw;
        gnutls_x509_crt_t pCrt = nullptr;
        if (gnutls_pkcs7_get_crt_raw2(pPkcs7, static_cast<unsigned>(i), &oRaw.oDatum) < 0) continue;
        if (gnutls_x509_crt_init(&pCrt) < 0) continue;
        CrtPtr pOwned(pCrt);
        if (gnutls_x509_crt_import(pCrt, &oRaw.oDatum, GNUTLS_X509_FMT_DER) >= 0) {
            oCertificates.push_back(std::move(pOwned));
        }
    }
    return oCertificates;
}

// Why the certificate pSigner, named sName, may not sign packages itself; empty when it may.
std::string signingUseProblem(gnutls_x509_crt_t pSigner, const std::string& sName) {
    unsigned nCritical = 0;
    unsigned nCa = 0;
    int nPathLength = 0;
    if (gnutls_x509_crt_get_basic_constraints(pSigner, &nCritical, &nCa, &nPathLength) >= 0 && nCa != 0) {
        return "CA certificate signs directly: |" + sName + "| may only issue signing certificates";
    }
    unsigned nUsage = 0;
    if (gnutls_x509_crt_get_key_usage(pSigner, &nUsage, &nCritical) < 0 ||
        (nUsage & GNUTLS_KEY_DIGITAL_SIGNATURE) == 0) {
        return "no digitalSignature: the certificate |" + sName + "| lacks the key usage digitalSignature";
    }
    return std::string();
}

// Why the signature nIndex of pPkcs7 over oData does not count; empty when it does (sSigner then
// names the signer).
std::string checkSignature(const KivoSignatureContext& oContext, gnutls_pkcs7_t pPkcs7, unsigned nIndex,
                           const gnutls_datum_t& oData, std::string& sSigner) {
    gnutls_pkcs7_signature_info_st oInfo;
    if (gnutls_pkcs7_get_signature_info(pPkcs7, nIndex, &oInfo) < 0) {
        return "bad signature: its signer information cannot be read";
    }
    std::vector<CrtPtr> oEmbedded = embeddedCertificates(pPkcs7);
    gnutls_x509_crt_t pSigner = nullptr;
    for (const CrtPtr& pCrt : oEmbedded) {
        if (pSigner == nullptr && identifies(pCrt.get(), oInfo)) pSigner = pCrt.get();
    }
    for (gnutls_x509_crt_t pAnchor : oContext.oAnchors) {
        if (pSigner == nullptr && identifies(pAnchor, oInfo)) pSigner = pAnchor;
    }
    gnutls_pkcs7_signature_info_deinit(&oInfo);
    if (pSigner == nullptr)
        return "untrusted signer: the signer's certificate is neither in the signature nor trusted";
    const std::string sName = nameOf(pSigner);
    // The signer first, then whatever else the signature carries towards an anchor.
    std::vector<gnutls_x509_crt_t> oChain{pSigner};
    for (const CrtPtr& pCrt : oEmbedded) {
        if (pCrt.get() != pSigner) oChain.push_back(pCrt.get());
    }
    unsigned nStatus = 0;
    const unsigned nNoTime = GNUTLS_VERIFY_DISABLE_TIME_CHECKS | GNUTLS_VERIFY_DISABLE_TRUSTED_TIME_CHECKS;
    if (gnutls_x509_trust_list_verify_crt2(oContext.pTrust, oChain.data(),
                                           static_cast<unsigned>(oChain.size()), nullptr, 0, nNoTime,
                                           &nStatus, nullptr) < 0 ||
        nStatus != 0) {
        return "untrusted signer: |" + sName + "| is not a trusted certificate nor issued by one";
    }
    const time_t nNow = std::time(nullptr);
    const time_t nActivation = gnutls_x509_crt_get_activation_time(pSigner);
    const time_t nExpiration = gnutls_x509_crt_get_expiration_time(pSigner);
    if (nExpiration != static_cast<time_t>(-1) && nExpiration < nNow) {
        return "expired signer: the certificate |" + sName + "| expired on " + dateText(nExpiration);
    }
    if (nActivation != static_cast<time_t>(-1) && nActivation > nNow) {
        return "signer not yet valid: the certificate |" + sName + "| is valid from " + dateText(nActivation);
    }
    if (gnutls_x509_trust_list_verify_crt2(oContext.pTrust, oChain.data(),
                                           static_cast<unsigned>(oChain.size()), nullptr, 0, 0, &nStatus,
                                           nullptr) < 0 ||
        nStatus != 0) {
        return (nStatus & GNUTLS_CERT_NOT_ACTIVATED) != 0
                   ? "signer not yet valid: a certificate that |" + sName + "| chains to is not valid yet"
                   : "expired signer: a certificate that |" + sName + "| chains to has expired";
    }
    const std::string sUse = signingUseProblem(pSigner, sName);
    if (!sUse.empty()) return sUse;
    // Checked last: GnuTLS refuses the signature of a signer outside its validity period as well.
    if (gnutls_pkcs7_verify_direct(pPkcs7, pSigner, nIndex, &oData, 0) < 0) {
        return "bad signature: the signature by |" + sName + "| does not match the signed file";
    }
    sSigner = sName;
    return std::string();
}

// Why no signature of the PKCS#7 text counts; empty when one does.
std::string checkBlob(const KivoSignatureContext& oContext, const gnutls_datum_t& oBlob,
                      const gnutls_datum_t& oData, std::string& sSigner) {
    gnutls_pkcs7_t pRaw = nullptr;
    if (gnutls_pkcs7_init(&pRaw) < 0) return "bad signature: out of memory";
    const Pkcs7Ptr pPkcs7(pRaw);
    if (gnutls_pkcs7_import(pRaw, &oBlob, GNUTLS_X509_FMT_PEM) < 0 &&
        gnutls_pkcs7_import(pRaw, &oBlob, GNUTLS_X509_FMT_DER) < 0) {
        return "bad signature: not a PKCS#7 signature";
    }
    const int nCount = gnutls_pkcs7_get_signature_count(pRaw);
    if (nCount <= 0) return "bad signature: the PKCS#7 structure holds no signature";
    std::string sReason;
    for (int i = 0; i < nCount; ++i) {
        sReason = checkSignature(oContext, pRaw, static_cast<unsigned>(i), oData, sSigner);
        if (sReason.empty()) return sReason;
    }
    return sReason;
}

KivoSignatureContext* newContext() {
    auto* pContext = new (std::nothrow) KivoSignatureContext;
    if (pContext != nullptr && gnutls_x509_trust_list_init(&pContext->pTrust, 0) < 0) {
        delete pContext;
        return nullptr;
    }
    return pContext;
}

void freeContext(KivoSignatureContext* pContext) {
    if (pContext == nullptr) return;
    gnutls_x509_trust_list_deinit(pContext->pTrust, 1);
    delete pContext;
}

int addAnchors(KivoSignatureContext* pContext, const void* pPem, size_t nSize, char* pszWhy, size_t nWhy) {
    gnutls_datum_t oPem{static_cast<unsigned char*>(const_cast<void*>(pPem)), static_cast<unsigned>(nSize)};
    gnutls_x509_crt_t* pList = nullptr;
    unsigned nCount = 0;
    const int rc = gnutls_x509_crt_list_import2(&pList, &nCount, &oPem, GNUTLS_X509_FMT_PEM, 0);
    if (rc < 0 || nCount == 0) {
        copyText(pszWhy, nWhy,
                 std::string("not a PEM certificate: ") + (rc < 0 ? gnutls_strerror(rc) : "empty"));
        gnutls_free(pList);
        return 0;
    }
    std::vector<gnutls_x509_crt_t> oAdded(pList, pList + nCount);
    // The list takes the certificates; duplicates of earlier anchors are freed by it.
    const int nAdded = gnutls_x509_trust_list_add_cas(pContext->pTrust, pList, nCount, 0);
    gnutls_free(pList);
    if (nAdded < 0) {
        copyText(pszWhy, nWhy, std::string("its certificates cannot be trusted: ") + gnutls_strerror(nAdded));
        return 0;
    }
    if (static_cast<unsigned>(nAdded) == nCount) {
        pContext->oAnchors.insert(pContext->oAnchors.end(), oAdded.begin(), oAdded.end());
    }
    return 1;
}

void verify(KivoSignatureContext* pContext, const char* pCatalog, size_t nCatalog, const char* pszItem,
            const void* pData, size_t nData, KivoSignatureVerdict* pVerdict) {
    pVerdict->bTrusted = 0;
    pVerdict->szSigner[0] = '\0';
    pVerdict->szReason[0] = '\0';
    const std::string sCatalog(pCatalog, nCatalog);
    std::unique_ptr<JcatFile, GObjectUnref> pFile(jcat_file_new());
    GError* pError = nullptr;
    if (!jcat_file_import_json(pFile.get(), sCatalog.c_str(), JCAT_IMPORT_FLAG_NONE, &pError)) {
        copyText(pVerdict->szReason, sizeof pVerdict->szReason,
                 std::string("the catalog cannot be read: ") +
                     (pError != nullptr ? pError->message : "unknown error"));
        if (pError != nullptr) g_error_free(pError);
        return;
    }
    std::unique_ptr<JcatItem, GObjectUnref> pItem(jcat_file_get_item_by_id(pFile.get(), pszItem, &pError));
    if (pItem == nullptr) {
        if (pError != nullptr) g_error_free(pError);
        copyText(pVerdict->szReason, sizeof pVerdict->szReason,
                 std::string("the catalog has no signature for ") + pszItem);
        return;
    }
    std::unique_ptr<GPtrArray, GPtrArrayUnref> pBlobs(
        jcat_item_get_blobs_by_kind(pItem.get(), JCAT_BLOB_KIND_PKCS7));
    if (pBlobs == nullptr || pBlobs->len == 0) {
        copyText(pVerdict->szReason, sizeof pVerdict->szReason,
                 std::string("the catalog holds no PKCS#7 signature for ") + pszItem);
        return;
    }
    const gnutls_datum_t oData{static_cast<unsigned char*>(const_cast<void*>(pData)),
                               static_cast<unsigned>(nData)};
    std::string sReason;
    for (guint i = 0; i < pBlobs->len; ++i) {
        GBytes* pBytes = jcat_blob_get_data(static_cast<JcatBlob*>(g_ptr_array_index(pBlobs.get(), i)));
        gsize nBlob = 0;
        const void* pBlob = pBytes != nullptr ? g_bytes_get_data(pBytes, &nBlob) : nullptr;
        const gnutls_datum_t oBlob{static_cast<unsigned char*>(const_cast<void*>(pBlob)),
                                   static_cast<unsigned>(nBlob)};
        std::string sSigner;
        sReason = pBlob != nullptr ? checkBlob(*pContext, oBlob, oData, sSigner) : "bad signature: empty";
        if (sReason.empty()) {
            pVerdict->bTrusted = 1;
            copyText(pVerdict->szSigner, sizeof pVerdict->szSigner, sSigner);
            return;
        }
    }
    copyText(pVerdict->szReason, sizeof pVerdict->szReason, sReason);
}

KivoSha256* newSha256() {
    auto* pHash = new (std::nothrow) KivoSha256;
    if (pHash != nullptr && gnutls_hash_init(&pHash->pHash, GNUTLS_DIG_SHA256) < 0) {
        delete pHash;
        return nullptr;
    }
    return pHash;
}

void updateSha256(KivoSha256* pHash, const void* pData, size_t nSize) {
    gnutls_hash(pHash->pHash, pData, nSize);
}

void finishSha256(KivoSha256* pHash, unsigned char aDigest[KIVO_SHA256_SIZE]) {
    gnutls_hash_deinit(pHash->pHash, aDigest);
    delete pHash;
}

const KivoSignatureApi kApi = {KIVO_SIGNATURE_API_VERSION,
                               newContext,
                               freeContext,
                               addAnchors,
                               verify,
                               newSha256,
                               updateSha256,
                               finishSha256};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KivoSignatureApi* kivo_signature_api_v1() {
    return &kApi;
}
