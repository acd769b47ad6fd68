#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vocabulary/Locations.h"

// The highest version of each signed bundle identity that an update has applied, so that an older
// signed bundle cannot take the machine back to what it replaced. Kept in one file, one
// "identity = version" a line, that counts only when it can be trusted as kivo.conf can (a regular
// root-owned file nobody else may write, never a link); it is replaced atomically and durably, and
// a crash leaves the old or the new file.
//
// Reading and raising are not synchronised with each other: callers raise only while they hold
// the update lock.
class VersionFloor {
public:
    // Reads sFile now. A missing file is a floor of nothing. Production callers use the default.
    explicit VersionFloor(std::string sFile = kVersionFloorFile);

    // False when the file exists but cannot be trusted or holds a line that is not an identity and
    // a version; problem() then says why, and no version counts.
    bool usable() const { return m_sProblem.empty(); }
    const std::string& problem() const { return m_sProblem; }
    const std::string& file() const { return m_sFile; }

    // The highest version of sIdentity applied so far; none when none was.
    std::optional<uint64_t> highest(const std::string& sIdentity) const;

    // Raises the floor of sIdentity to nVersion (a lower version leaves it as it is) and stores the
    // file, making its parent directory when missing. Returns what failed; empty on success. A
    // floor that is not usable() is never rewritten.
    std::string raise(const std::string& sIdentity, uint64_t nVersion);

private:
    std::string m_sFile;
    std::string m_sProblem;
    std::map<std::string, uint64_t> m_oVersions;
};
