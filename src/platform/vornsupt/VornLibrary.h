#pragma once

#include "vornsupt/VornString.h"

namespace VornSupport {

// A shared object loaded at run time; unloaded when the object goes away.
class VornLibrary {
public:
    // Loads sPath (searched the usual dlopen way when it has no slash). A failed load throws
    // VornException with the loader's message. bNow resolves every symbol at load time.
    VornLibrary(const VornString& sPath, bool bNow);
    ~VornLibrary();
    VornLibrary(const VornLibrary&) = delete;
    VornLibrary& operator=(const VornLibrary&) = delete;

    // The entry point, or null when the library has no such symbol.
    void* getProcAddr(const VornString& sName) const;

    // The absolute path of sFileName in the directory the loaded support library itself lies in
    // (kivo's private library directory), found from the loaded object, never from the
    // environment. Throws VornException when that directory cannot be told.
    static VornString inOwnDirectory(const VornString& sFileName);

    // Loads the module sPath for good (the libraries it brings cannot be unloaded safely) and
    // returns the address of its entry point pszSymbol. Null when the module cannot be loaded or has
    // no such symbol; sWhy then says why, naming the module as pszWhat ("the signature module").
    // Writes no diagnostic record.
    static void* loadModuleEntry(const VornString& sPath, const char* pszSymbol, const char* pszWhat,
                                 VornString& sWhy);

private:
    void* m_hLibrary;
};

}  // namespace VornSupport
