#pragma once

#include <map>
#include <optional>

#include "vornsupt/VornString.h"

// The absolute paths of one bundle's package files, as getAbsolutePath() and isWithinDirectory()
// give them, with each directory resolved once instead of once for every file: a bundle of many
// packages in one directory costs one resolution of it, not one per package. For one bundle at a
// time (a directory that changes meanwhile is not resolved again); not thread-safe.
class PackagePaths {
public:
    // getAbsolutePath(sPath, ..., false): throws VornException "getAbsolutePath: Invalid path" as it
    // does when the directory cannot be resolved or entered.
    VornSupport::VornString absolute(const VornSupport::VornString& sPath);
    // isWithinDirectory(sAbsolute, sDirectory) for a path that absolute() gave.
    bool within(const VornSupport::VornString& sAbsolute, const VornSupport::VornString& sDirectory);

private:
    // A directory as given, and what it resolves to (with a final '/'), or nothing when it does not.
    std::map<VornSupport::VornString, std::optional<VornSupport::VornString>> m_oDirectories;
    std::map<VornSupport::VornString, std::optional<VornSupport::VornString>> m_oContainers;
};
