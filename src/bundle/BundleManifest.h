#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vornsupt/VornString.h"

// One file a manifest names: where it lies in the bundle, how long it is and its SHA-256.
struct BundleManifestEntry {
    // Relative to the bundle directory, without "", "." or ".." parts or a leading '/'.
    VornSupport::VornString sPath;
    uint64_t nSize = 0;
    // 64 lower-case hex digits.
    VornSupport::VornString sSha256;
};

// The signed description of a bundle (bundle.manifest, JSON): which bundle it is (an identity),
// its version (a number that only grows), optionally when it expires, and every file the library
// may read or run with its size and SHA-256. A file it does not name is not part of the bundle.
//
//   {"format": "kivo-bundle-manifest/1", "identity": "acme-fw", "version": 7,
//    "expires": "2027-06-30T00:00:00Z",
//    "files": [{"path": "bundle.xml", "size": 2048, "sha256": "…"}, …]}
//
// Parsing is strict: unknown keys, duplicate paths and paths that leave the bundle are refused.
class BundleManifest {
public:
    static const char* const kFileName;
    // A manifest names a few hundred bytes per file; anything larger is refused unread.
    static constexpr size_t kMaxSize = 16 * 1024 * 1024;

    // The manifest in sText, signed by sSigner; null when it is malformed (sReason says how).
    static std::unique_ptr<BundleManifest> parse(const std::string& sText,
                                                 const VornSupport::VornString& sSigner,
                                                 VornSupport::VornString& sReason);

    const VornSupport::VornString& identity() const { return m_sIdentity; }
    uint64_t version() const { return m_nVersion; }
    // When the manifest stops being valid, in seconds since the epoch (UTC); none when it does not.
    std::optional<time_t> expires() const { return m_nExpires; }
    // The subject of the certificate whose signature made the manifest trusted.
    const VornSupport::VornString& signer() const { return m_sSigner; }
    // The entry for sRelativePath; null when the manifest does not name it.
    const BundleManifestEntry* entry(const VornSupport::VornString& sRelativePath) const;
    const std::vector<BundleManifestEntry>& entries() const { return m_oEntries; }

    // sTime as the manifest writes it ("2027-06-30T00:00:00Z").
    static VornSupport::VornString timeText(time_t nTime);

private:
    BundleManifest() = default;
    VornSupport::VornString m_sIdentity;
    uint64_t m_nVersion = 0;
    std::optional<time_t> m_nExpires;
    VornSupport::VornString m_sSigner;
    std::vector<BundleManifestEntry> m_oEntries;
    std::map<VornSupport::VornString, size_t> m_oIndex;
};
