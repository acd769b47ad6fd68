#include "functions/BootId.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "package/ErrnoText.h"
#include "package/ScopedFd.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {
// A boot identifier is a UUID; anything much longer is not one.
const size_t kMaxBootId = 128;
}  // namespace

VornString currentBootId(const char* pszFile) {
    ScopedFd oFile(::open(pszFile, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!oFile.valid()) {
        const int nErrno = errno;
        VLOG(2) << "currentBootId: cannot open |" << pszFile << "|, " << errnoMessage(nErrno);
        return VornString();
    }
    char aBuffer[kMaxBootId + 1];
    ssize_t nRead;
    do {
        nRead = ::read(oFile.get(), aBuffer, sizeof aBuffer);
    } while (nRead < 0 && errno == EINTR);
    if (nRead < 0) {
        const int nErrno = errno;
        VLOG(2) << "currentBootId: cannot read |" << pszFile << "|, " << errnoMessage(nErrno);
        return VornString();
    }
    VornString sId(aBuffer, static_cast<size_t>(nRead));
    const size_t nEnd = sId.find('\n');
    if (nEnd != VornString::npos) sId.erase(nEnd);
    bool bPrintable = !sId.empty() && sId.size() <= kMaxBootId;
    for (const char c : sId) bPrintable = bPrintable && c > ' ' && c <= '~';
    if (!bPrintable) {
        VLOG(2) << "currentBootId: |" << pszFile << "| holds no boot identifier";
        return VornString();
    }
    return sId;
}
