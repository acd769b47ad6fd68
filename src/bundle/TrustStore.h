#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "vornsupt/VornString.h"

// The trust anchors: the PEM files (*.pem) of one directory. A signature counts when an anchor or
// a certificate an anchor issued made it. Only a directory and files that root owns and nobody
// else may write count; any other entry is ignored with a level-1 record naming it and why, and an
// untrusted directory gives no certificate at all. Symbolic links are never followed. The files
// are read once, here; one that holds no usable certificate is skipped by the signature check
// with a record of its own, without effect on the others.
class TrustStore {
public:
    // /etc/kivo/trust.d, the product's one trust directory.
    static const char* const kDefaultDirectory;

    // The certificates of kDefaultDirectory.
    TrustStore();
    explicit TrustStore(const VornSupport::VornString& sDirectory);

    const VornSupport::VornString& directory() const { return m_sDirectory; }
    struct Certificate {
        VornSupport::VornString sPath;
        std::string sPem;
    };
    // A certificate file is a few kilobytes; a larger one is ignored.
    static constexpr size_t kMaxFileSize = 1024 * 1024;

    // The files that may hold anchors, full paths, sorted.
    std::vector<VornSupport::VornString> files() const;
    // Their paths and contents, in the same order.
    const std::vector<Certificate>& certificates() const { return m_oCertificates; }

    // Whether oStat describes something root owns and only root may write; otherwise false and
    // sWhy tells why.
    static bool ownedByRootOnly(const struct stat& oStat, VornSupport::VornString& sWhy);

private:
    VornSupport::VornString m_sDirectory;
    std::vector<Certificate> m_oCertificates;
};
