#pragma once

#include <memory>

#include "sys/ScopedFd.h"
#include "vornsupt/VornString.h"

class BundleManifest;
class SignatureModule;
class TrustStore;

// Private, verified copies of the files of a signed bundle. The bundle's manifest (see
// BundleManifest) is checked once: its signature in the catalog (see BundleCatalog) against the
// trust anchors, its form, its expiry. Then each file the library reads or runs is opened without
// following a link and streamed into a fresh directory that only its owner may enter, checked
// against its manifest entry on the way: never more than the listed size is copied, and the copy
// counts only when its SHA-256 is the listed one. A file the manifest does not name is never
// opened. Callers read and run the copy: replacing the original after the check changes nothing.
//
// The private directory is "kivo-verified-XXXXXX" below the parent; it is held (a shared flock on
// it) while this object lives, so that the removal of leftovers by another call leaves it alone,
// and removed when this object goes. One left by a killed call is removed by the next call (see
// UpdateLeftovers).
class VerifiedBundleFiles {
public:
    // Where the private directories are made.
    static const char* const kDefaultParent;
    // The name of a private directory, before its six random characters.
    static const char* const kDirectoryPrefix;
    // The catalog's name in the bundle directory.
    static const char* const kCatalogName;

    // Checks the manifest of the bundle in sBundleDirectory against oTrust; trusted() tells the
    // verdict. Only a trusted bundle gets its private directory. Throws VornException (code 0)
    // when that cannot be made.
    VerifiedBundleFiles(const VornSupport::VornString& sBundleDirectory, const TrustStore& oTrust,
                        const VornSupport::VornString& sParent = kDefaultParent);
    ~VerifiedBundleFiles();
    VerifiedBundleFiles(const VerifiedBundleFiles&) = delete;
    VerifiedBundleFiles& operator=(const VerifiedBundleFiles&) = delete;

    // Whether the manifest passed its check; refusal() says why not.
    bool trusted() const { return m_pManifest != nullptr; }
    // Why the manifest does not count: the catalog or the manifest is missing, too large or
    // malformed, the signature is bad or by an untrusted, expired or not yet valid signer, by a
    // certificate without digitalSignature or by a CA certificate, or the manifest has expired.
    const VornSupport::VornString& refusal() const { return m_sRefusal; }
    // The checked manifest; null unless trusted().
    const BundleManifest* manifest() const { return m_pManifest.get(); }

    // The verified copy of sFile (an absolute path inside the bundle directory, listed in the
    // manifest under its path relative to that directory). Empty, with sReason telling why, when
    // the bundle is not trusted, the file lies outside the bundle directory, is not listed, is not
    // a regular file, differs in size or SHA-256 from its entry, or cannot be copied (not enough
    // free space, among others).
    VornSupport::VornString verifiedCopy(const VornSupport::VornString& sFile,
                                         VornSupport::VornString& sReason);

    VornSupport::VornString catalogFile() const;
    VornSupport::VornString manifestFile() const;

private:
    // Why the manifest does not count; empty when it does (m_pManifest is then set).
    VornSupport::VornString checkManifest(const TrustStore& oTrust);
    void makePrivateDirectory(const VornSupport::VornString& sParent);

    VornSupport::VornString m_sBundleDirectory;
    VornSupport::VornString m_sPrivateDirectory;
    // Holds the private directory while this object lives.
    sys::ScopedFd m_oHold;
    std::unique_ptr<BundleManifest> m_pManifest;
    const SignatureModule* m_pModule = nullptr;
    VornSupport::VornString m_sRefusal;
    unsigned m_nCopies = 0;
};
