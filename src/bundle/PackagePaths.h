#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "sys/ScopedFd.h"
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
    // isWithinDirectory(sAbsolute, sDirectory) for a path that absolute() gave. bRegularFile tells
    // whether the file was seen then as a regular file that is no link (the check looks at it).
    bool within(const VornSupport::VornString& sAbsolute, const VornSupport::VornString& sDirectory,
                bool& bRegularFile);

private:
    enum class FileType { eMissing, eRegular, eLink, eOther };
    // What lstat says of the file sFile of the directory sDirectory (resolved, with its final '/'),
    // through a descriptor of that directory kept open: one name is looked up, not the whole path.
    // Past kListAfter files of one directory its entries are read once and their types taken from
    // there (lstat only for a type the file system does not give): a syscall per file costs more
    // than reading the directory whole.
    FileType typeIn(std::string_view sDirectory, const VornSupport::VornString& sFile);
    // Reads the entries of the open directory into m_oListing; false when it cannot be read.
    bool listOpenDirectory();

    static constexpr int kListAfter = 64;

    // A directory as given, and what it resolves to (with a final '/'), or nothing when it does not.
    std::map<VornSupport::VornString, std::optional<VornSupport::VornString>, std::less<>> m_oDirectories;
    std::map<VornSupport::VornString, std::optional<VornSupport::VornString>> m_oContainers;
    // The directory typeIn looked in last, its descriptor, how many files were looked up there,
    // and its entries once read (a type of eMissing there: the file system did not say).
    VornSupport::VornString m_sOpenDirectory;
    sys::ScopedFd m_oOpenDirectory;
    int m_nLookedUp = 0;
    bool m_bListed = false;
    std::unordered_map<VornSupport::VornString, FileType> m_oListing;
};
