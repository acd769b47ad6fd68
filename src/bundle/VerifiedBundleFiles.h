#pragma once

#include <memory>

#include "vornsupt/VornString.h"

class BundleCatalog;
class TrustStore;

// Private, verified copies of the files of a signed bundle. A file is opened without following a
// link, copied into a fresh directory that only its owner may enter, and the copy (not the
// original) is checked against the bundle's catalog. Callers read and run the copy: replacing the
// original after the check changes nothing. The copies are removed when this object goes.
class VerifiedBundleFiles {
public:
    // Where the private directories are made.
    static const char* const kDefaultParent;
    // The catalog's name in the bundle directory.
    static const char* const kCatalogName;

    // For the bundle in sBundleDirectory, whose catalog is sBundleDirectory/bundle.jcat, checked
    // against oTrust. Throws VornException (code 0) when the private directory cannot be made.
    VerifiedBundleFiles(const VornSupport::VornString& sBundleDirectory, const TrustStore& oTrust,
                        const VornSupport::VornString& sParent = kDefaultParent);
    ~VerifiedBundleFiles();
    VerifiedBundleFiles(const VerifiedBundleFiles&) = delete;
    VerifiedBundleFiles& operator=(const VerifiedBundleFiles&) = delete;

    // The verified copy of sFile (an absolute path inside the bundle directory, signed under its
    // path relative to that directory). Empty, with sReason telling why, when the file lies outside
    // the bundle directory, is not a regular file, cannot be copied, or is not what a trusted
    // certificate signed.
    VornSupport::VornString verifiedCopy(const VornSupport::VornString& sFile,
                                         VornSupport::VornString& sReason);

    // The catalog file's path.
    VornSupport::VornString catalogFile() const;

private:
    VornSupport::VornString m_sBundleDirectory;
    VornSupport::VornString m_sPrivateDirectory;
    std::unique_ptr<BundleCatalog> m_pCatalog;
    unsigned m_nCopies = 0;
};
