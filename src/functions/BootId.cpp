#include "functions/BootId.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {
// A boot identifier is a UUID; anything much longer is not one.
const size_t kMaxBootId = 128;
}  // namespace

VornString currentBootId(const char* pszFile) {
    const sys::ScopedFd oFile = sys::ScopedFd::open(pszFile, O_RDONLY | O_NOCTTY);
    if (!oFile.valid()) {
        const int nErrno = errno;
        VLOG(2) << "currentBootId: cannot open |" << pszFile << "|, " << sys::errnoMessage(nErrno);
        return VornString();
    }
    char aBuffer[kMaxBootId + 1];
    int nErrno = 0;
    const size_t nRead = sys::readFully(oFile.get(), aBuffer, sizeof aBuffer, nErrno);
    if (nErrno != 0) {
        VLOG(2) << "currentBootId: cannot read |" << pszFile << "|, " << sys::errnoMessage(nErrno);
        return VornString();
    }
    VornString sId(aBuffer, nRead);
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
