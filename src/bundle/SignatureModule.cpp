#include "bundle/SignatureModule.h"

#include <dlfcn.h>

#include <new>
#include <string>

#include "sys/Paths.h"
#include "sys/ProgramPath.h"
#include "vornsupt/VornLibrary.h"

using namespace VornSupport;

const char* const SignatureModule::kFileName = "kivo-signature.so";

namespace {

// The directory of the file that holds this code: the library, or a program that links it in.
std::string ownDirectory() {
    Dl_info oInfo{};
    std::string sFile;
    if (::dladdr(reinterpret_cast<void*>(&ownDirectory), &oInfo) != 0 && oInfo.dli_fname != nullptr) {
        sFile = oInfo.dli_fname;
    }
    // The main program is named as it was started; the kernel knows where it lies.
    if (sFile.find('/') == std::string::npos) sFile = sys::programPath().value_or(std::string());
    return sFile.find('/') == std::string::npos ? std::string() : sys::parentDirectory(sFile);
}

struct Loaded {
    const KivoSignatureApi* pApi = nullptr;
    VornString sWhy;
};

Loaded load() {
    Loaded oResult;
    const std::string sDirectory = ownDirectory();
    if (sDirectory.empty()) {
        oResult.sWhy = "the signature module cannot be found: the library's directory is unknown";
        return oResult;
    }
    const std::string sPath = sDirectory + "/kivo/" + SignatureModule::kFileName;
    const auto fApi = reinterpret_cast<KivoSignatureApiFunction>(
        VornLibrary::loadModuleEntry(sPath, KIVO_SIGNATURE_API_SYMBOL, "the signature module", oResult.sWhy));
    oResult.pApi = fApi != nullptr ? fApi() : nullptr;
    if (fApi != nullptr &&
        (oResult.pApi == nullptr || oResult.pApi->nVersion != KIVO_SIGNATURE_API_VERSION)) {
        oResult.pApi = nullptr;
        oResult.sWhy = "the signature module |" + sPath + "| does not match this library";
    }
    return oResult;
}

}  // namespace

const SignatureModule* SignatureModule::get(VornString& sWhy) {
    static const Loaded oLoaded = load();
    static const SignatureModule oModule(oLoaded.pApi);
    sWhy = oLoaded.sWhy;
    return oLoaded.pApi != nullptr ? &oModule : nullptr;
}

SignatureModule::Context::Context(const SignatureModule& oModule)
    : m_oApi(*oModule.m_pApi), m_pContext(m_oApi.newContext()) {
    if (m_pContext == nullptr) throw std::bad_alloc();
}

SignatureModule::Context::~Context() { m_oApi.freeContext(m_pContext); }

bool SignatureModule::Context::addAnchors(const std::string& sPem, VornString& sWhy) {
    char aWhy[KIVO_SIGNATURE_TEXT_SIZE] = "";
    if (m_oApi.addAnchors(m_pContext, sPem.data(), sPem.size(), aWhy, sizeof aWhy) != 0) return true;
    sWhy = aWhy;
    return false;
}

bool SignatureModule::Context::verify(const std::string& sCatalog, const VornString& sItem,
                                      const std::string& sData, VornString& sSigner, VornString& sReason) {
    KivoSignatureVerdict oVerdict{};
    m_oApi.verify(m_pContext, sCatalog.data(), sCatalog.size(), sItem.c_str(), sData.data(), sData.size(),
                  &oVerdict);
    if (oVerdict.bTrusted != 0) {
        sSigner = oVerdict.szSigner;
        return true;
    }
    sReason = oVerdict.szReason;
    return false;
}

SignatureModule::Sha256::Sha256(const SignatureModule& oModule)
    : m_oApi(*oModule.m_pApi), m_pHash(m_oApi.newSha256()) {
    if (m_pHash == nullptr) throw std::bad_alloc();
}

SignatureModule::Sha256::~Sha256() {
    if (m_pHash == nullptr) return;
    unsigned char aDigest[KIVO_SHA256_SIZE];
    m_oApi.finishSha256(m_pHash, aDigest);
}

void SignatureModule::Sha256::update(const void* pData, size_t nSize) {
    if (m_pHash != nullptr) m_oApi.updateSha256(m_pHash, pData, nSize);
}

std::string SignatureModule::Sha256::finishHex() {
    unsigned char aDigest[KIVO_SHA256_SIZE] = {};
    if (m_pHash != nullptr) m_oApi.finishSha256(m_pHash, aDigest);
    m_pHash = nullptr;
    static const char kHex[] = "0123456789abcdef";
    std::string sHex;
    for (unsigned char c : aDigest) {
        sHex += kHex[c >> 4];
        sHex += kHex[c & 15];
    }
    return sHex;
}
