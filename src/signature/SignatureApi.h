#pragma once

// The interface between the library and its signature module (kivo-signature.so in the library's
// private directory). The module holds everything that needs the certificate and catalog
// libraries, so that only a call that checks a signature loads them. Plain C types only: the
// module and the library are built together, but the boundary stays a table of functions that
// dlsym finds by one name.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_SIGNATURE_API_VERSION 1u
#define KIVO_SIGNATURE_API_SYMBOL "kivo_signature_api_v1"
#define KIVO_SIGNATURE_TEXT_SIZE 512u
#define KIVO_SHA256_SIZE 32u

// The verdict on a catalog's signatures of one item.
typedef struct KivoSignatureVerdict {
    // 1 when a signature counts; szSigner then names its certificate (subject DN).
    int bTrusted;
    char szSigner[KIVO_SIGNATURE_TEXT_SIZE];
    // Why no signature counts, starting with one of: "bad signature", "untrusted signer",
    // "expired signer", "signer not yet valid", "no digitalSignature", "CA certificate signs
    // directly", "the catalog ...".
    char szReason[KIVO_SIGNATURE_TEXT_SIZE];
} KivoSignatureVerdict;

typedef struct KivoSignatureContext KivoSignatureContext;
typedef struct KivoSha256 KivoSha256;

typedef struct KivoSignatureApi {
    unsigned nVersion;
    // A context without trust anchors; null when out of memory.
    KivoSignatureContext* (*newContext)(void);
    void (*freeContext)(KivoSignatureContext* pContext);
    // Adds the certificates of one PEM text (nSize bytes) as trust anchors. Returns 1, or 0 with
    // pszWhy (nWhy bytes) telling why none was usable; nothing is added then.
    int (*addAnchors)(KivoSignatureContext* pContext, const void* pPem, size_t nSize, char* pszWhy,
                      size_t nWhy);
    // Checks the PKCS#7 signatures that the catalog (its JSON text, nCatalog bytes) holds for the
    // item pszItem over the nData bytes at pData. A signature counts when it is good, made by a
    // certificate that is an anchor or was issued by one, valid now, with the key usage
    // digitalSignature, and not a CA certificate.
    void (*verify)(KivoSignatureContext* pContext, const char* pCatalog, size_t nCatalog, const char* pszItem,
                   const void* pData, size_t nData, KivoSignatureVerdict* pVerdict);
    // SHA-256 in steps: new, any number of updates, finish (which releases it). new gives null
    // when out of memory.
    KivoSha256* (*newSha256)(void);
    void (*updateSha256)(KivoSha256* pHash, const void* pData, size_t nSize);
    void (*finishSha256)(KivoSha256* pHash, unsigned char aDigest[KIVO_SHA256_SIZE]);
} KivoSignatureApi;

typedef const KivoSignatureApi* (*KivoSignatureApiFunction)(void);

#ifdef __cplusplus
}
#endif
