#pragma once

#include <sys/stat.h>

#include <vector>

#include "vornsupt/VornString.h"

// The certificates whose signatures make a bundle trusted: the PEM files (*.pem) of one directory.
// Only a directory and files that root owns and nobody else may write count; any other entry is
// ignored with a level-1 record naming it and why, and an untrusted directory gives no certificate
// at all. Symbolic links are never followed.
class TrustStore {
public:
    // /etc/kivo/trust.d, the product's one trust directory.
    static const char* const kDefaultDirectory;

    // The certificates of kDefaultDirectory.
    TrustStore();
    explicit TrustStore(const VornSupport::VornString& sDirectory);

    const VornSupport::VornString& directory() const { return m_sDirectory; }
    // The usable certificate files, full paths, sorted.
    const std::vector<VornSupport::VornString>& files() const { return m_oFiles; }

    // Whether oStat describes something root owns and only root may write; otherwise false and
    // sWhy tells why.
    static bool ownedByRootOnly(const struct stat& oStat, VornSupport::VornString& sWhy);

private:
    VornSupport::VornString m_sDirectory;
    std::vector<VornSupport::VornString> m_oFiles;
};
