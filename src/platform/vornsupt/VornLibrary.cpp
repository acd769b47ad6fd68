#include "vornsupt/VornLibrary.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>

#include "sys/ErrnoText.h"
#include "sys/Paths.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"

namespace VornSupport {

VornLibrary::VornLibrary(const VornString& sPath, bool bNow)
    : m_hLibrary(dlopen(sPath.c_str(), (bNow ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL)) {
    if (m_hLibrary == nullptr) {
        const char* pszError = dlerror();
        throw VornException("VornLibrary: could not load |" + sPath +
                            "|: " + (pszError != nullptr ? pszError : "unknown error"));
    }
    VLOG(5) << "VornLibrary: loaded |" << sPath << "|";
}

VornLibrary::~VornLibrary() { dlclose(m_hLibrary); }

void* VornLibrary::getProcAddr(const VornString& sName) const { return dlsym(m_hLibrary, sName.c_str()); }

void* VornLibrary::loadModuleEntry(const VornString& sPath, const char* pszSymbol, const char* pszWhat,
                                   VornString& sWhy) {
    void* pHandle = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) {
        const char* pszError = dlerror();
        sWhy = VornString(pszWhat) + " |" + sPath +
               "| cannot be loaded: " + (pszError != nullptr ? pszError : "unknown error");
        return nullptr;
    }
    void* pEntry = dlsym(pHandle, pszSymbol);
    if (pEntry == nullptr) sWhy = VornString(pszWhat) + " |" + sPath + "| does not match this library";
    return pEntry;
}

namespace {
// Any object of this library: the loader tells which file holds it.
const char kAnchor = 0;
}  // namespace

VornString VornLibrary::inOwnDirectory(const VornString& sFileName) {
    Dl_info oInfo{};
    if (dladdr(&kAnchor, &oInfo) == 0 || oInfo.dli_fname == nullptr || oInfo.dli_fname[0] == '\0') {
        throw VornException("VornLibrary: cannot tell which file the support library was loaded from");
    }
    // Resolves a relative name the loader kept and the links to the versioned file.
    const std::unique_ptr<char, decltype(&free)> pszReal(realpath(oInfo.dli_fname, nullptr), &free);
    if (!pszReal) {
        throw VornException("VornLibrary: cannot resolve the support library's path |" +
                            VornString(oInfo.dli_fname) + "|, " + sys::errnoMessage(errno));
    }
    return sys::joinPath(sys::parentDirectory(pszReal.get()), sFileName);
}

}  // namespace VornSupport
