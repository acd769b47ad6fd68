#include "vornsupt/VornAbsolutePath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

void getAbsolutePath(const VornString& sUserPath, VornString& sAbsPath, bool bDirectoryNameFlag) {
    KIVO_ENTER_METHOD();
    VLOG(9) << "getAbsolutePath: userpath=|" << sUserPath << "|";
    VornString sDirectory;
    VornString sFilePart;
    if (bDirectoryNameFlag) {
        sDirectory = sUserPath + "/";
    } else {
        const size_t nSeparator = sUserPath.find_last_of("\\/");
        if (nSeparator == VornString::npos) {
            sDirectory = ".";
            sFilePart = sUserPath;
        } else if (nSeparator == 0) {
            sDirectory = "/";
            sFilePart = sUserPath.substr(1);
        } else {
            sDirectory = sUserPath.substr(0, nSeparator + 1);
            sFilePart = sUserPath.substr(nSeparator + 1);
        }
    }
    VLOG(9) << "getAbsolutePath: path=|" << sDirectory << "|";

    // realpath gives what entering the directory and reading the working directory back would,
    // without touching the process-wide working directory; the access check keeps the rule that the
    // directory must be enterable.
    std::unique_ptr<char, FreeDeleter> pResolved(::realpath(sDirectory.c_str(), nullptr));
    if (pResolved == nullptr || ::faccessat(AT_FDCWD, pResolved.get(), X_OK, AT_EACCESS) != 0) {
        VLOG(9) << "getAbsolutePath: path does not exist";
        throw VornException("getAbsolutePath: Invalid path", 0);
    }
    VornString sResult = pResolved.get();
    if (sResult.empty() || sResult.back() != '/') {
        sResult += '/';
    }
    sResult += sFilePart;
    sAbsPath = sResult;
    VLOG(9) << "getAbsolutePath: abspath=|" << sAbsPath << "|";
}

bool isWithinDirectory(const VornString& sPath, const VornString& sDirectory) {
    std::unique_ptr<char, FreeDeleter> pDirectory(::realpath(sDirectory.c_str(), nullptr));
    if (pDirectory == nullptr) return false;
    VornString sResolved;
    std::unique_ptr<char, FreeDeleter> pPath(::realpath(sPath.c_str(), nullptr));
    if (pPath != nullptr) {
        sResolved = pPath.get();
    } else {
        try {
            getAbsolutePath(sPath, sResolved, false);
        } catch (const VornException&) {
            return false;
        }
    }
    VornString sPrefix = pDirectory.get();
    if (sResolved == sPrefix) return true;
    if (sPrefix.back() != '/') sPrefix += '/';
    return sResolved.compare(0, sPrefix.size(), sPrefix) == 0;
}
