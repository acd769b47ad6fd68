#include "vornsupt/VornSystemModule.h"

#include "vornsupt/VornException.h"
#include "vornsupt/VornLibrary.h"

namespace VornSupport {

namespace {

const char* const kModuleName = "kivo-system.so";

struct Loaded {
    const KivoSystemApi* pApi = nullptr;
    VornString sWhy;
};

Loaded load() {
    Loaded oResult;
    VornString sPath;
    try {
        sPath = VornLibrary::inOwnDirectory(kModuleName);
    } catch (const VornException& e) {
        oResult.sWhy = "the system module cannot be found: " + e.message();
        return oResult;
    }
    const auto fApi = reinterpret_cast<KivoSystemApiFunction>(
        VornLibrary::loadModuleEntry(sPath, KIVO_SYSTEM_API_SYMBOL, "the system module", oResult.sWhy));
    oResult.pApi = fApi != nullptr ? fApi() : nullptr;
    if (fApi != nullptr && (oResult.pApi == nullptr || oResult.pApi->nVersion != KIVO_SYSTEM_API_VERSION)) {
        oResult.pApi = nullptr;
        oResult.sWhy = "the system module |" + sPath + "| does not match this library";
    }
    return oResult;
}

}  // namespace

const KivoSystemApi* systemModule(VornString& sWhy) {
    static const Loaded oLoaded = load();
    sWhy = oLoaded.sWhy;
    return oLoaded.pApi;
}

}  // namespace VornSupport
