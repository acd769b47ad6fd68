#pragma once

#include <cstddef>
#include <string>

#include "vornsupt/VornString.h"

class TrustStore;

// A bundle's catalog of signatures (a Jcat file, bundle.jcat): PKCS#7 signatures of named items,
// here of the bundle's manifest. The catalog is refused unread above kMaxFileSize bytes, and
// refused once its content passes kMaxSize bytes while it is decompressed, so a small file that
// unpacks to a huge one costs no more than kMaxSize of memory.
class BundleCatalog {
public:
    static constexpr size_t kMaxFileSize = 1024 * 1024;
    static constexpr size_t kMaxSize = 1024 * 1024;

    // Reads the catalog from sCatalogFile (a link is not followed). valid() tells whether it could
    // be read.
    explicit BundleCatalog(const VornSupport::VornString& sCatalogFile);

    bool valid() const { return m_sError.empty(); }
    // Why the catalog could not be read; empty when it was.
    const VornSupport::VornString& error() const { return m_sError; }

    // True, with sSigner naming the signer's certificate, when the catalog holds a signature of
    // exactly sData as the item sId that counts against the anchors of oTrust (see TrustStore);
    // otherwise false and sReason says why. Loads the signature module.
    bool verify(const VornSupport::VornString& sId, const std::string& sData, const TrustStore& oTrust,
                VornSupport::VornString& sSigner, VornSupport::VornString& sReason) const;

private:
    // The catalog's JSON text, decompressed.
    std::string m_sText;
    VornSupport::VornString m_sError;
};
