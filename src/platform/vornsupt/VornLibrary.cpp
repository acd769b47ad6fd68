#include "vornsupt/VornLibrary.h"

#include <dlfcn.h>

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

}  // namespace VornSupport
