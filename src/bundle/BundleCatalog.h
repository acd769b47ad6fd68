#pragma once

#include <cstddef>
#include <memory>

#include "vornsupt/VornString.h"

class TrustStore;

// A bundle's catalog of signatures (a Jcat file, bundle.jcat) and the certificates it is checked
// against. Items are named by the signed files' paths relative to the bundle directory; a file is
// trusted when its item holds a PKCS#7 signature of exactly its bytes, made by a certificate of
// the trust store within the certificate's validity period.
class BundleCatalog {
public:
    // Reads the catalog from sCatalogFile (a link is not followed). valid() tells whether it could
    // be read; the certificates are taken from oTrust as it is now.
    BundleCatalog(const VornSupport::VornString& sCatalogFile, const TrustStore& oTrust);
    ~BundleCatalog();
    BundleCatalog(const BundleCatalog&) = delete;
    BundleCatalog& operator=(const BundleCatalog&) = delete;

    bool valid() const;
    // Why the catalog could not be read; empty when it was.
    const VornSupport::VornString& error() const { return m_sError; }

    // True when the nSize bytes at pData are what a trusted certificate signed as sId; otherwise
    // false and sReason says why (no item, not signed, signature does not match or is untrusted).
    bool verify(const VornSupport::VornString& sId, const void* pData, size_t nSize,
                VornSupport::VornString& sReason) const;

private:
    struct Jcat;
    std::unique_ptr<Jcat> m_pJcat;
    VornSupport::VornString m_sError;
};
