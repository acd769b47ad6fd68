/*
 * Finds libkivo relative to the running program, loads it and passes calls through its two entry
 * points. locate() gives the path the constructor takes; call() wraps the library's own buffer in
 * an Answer, and sendCmd() and functionNames() work on a copy of it. The buffer is released by a
 * function inside the loaded library, which is why an Answer must be gone before the destructor
 * unloads it.
 */
#include "KivoLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <memory>

#include "sys/Paths.h"
#include "sys/ProgramPath.h"

namespace {

const char kLibraryName[] = KIVO_LIBRARY_FILE_NAME;

// The directory of the running program, or empty when it cannot be told.
std::string programDirectory() {
    const std::optional<std::string> sPath = sys::programPath();
    // The link always holds an absolute path.
    return sPath ? sys::parentDirectory(*sPath) : std::string();
}

// Throws instead of returning null, so both function pointers are usable once the constructor has
// finished.
void* symbol(void* hLibrary, const char* pszName) {
    void* pSymbol = ::dlsym(hLibrary, pszName);
    if (pSymbol == nullptr) throw LibraryError(std::string("libkivo has no entry point ") + pszName);
    return pSymbol;
}

}  // namespace

KivoLibrary::KivoLibrary(const std::string& sPath)
    : m_hLibrary(::dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (m_hLibrary == nullptr) {
        const char* pszError = ::dlerror();
        throw LibraryError("cannot load " + sPath + ": " +
                           (pszError != nullptr ? pszError : "unknown error"));
    }
    // The destructor does not run when a constructor throws, so the handle has to be closed here
    // if an entry point is missing.
    try {
        m_pSendCmd = reinterpret_cast<SendCmd>(symbol(m_hLibrary, "kivo_sendCmd"));
        m_pFreeData = reinterpret_cast<FreeData>(symbol(m_hLibrary, "kivo_freeData"));
    } catch (...) {
        ::dlclose(m_hLibrary);
        throw;
    }
}

KivoLibrary::~KivoLibrary() { ::dlclose(m_hLibrary); }

std::string KivoLibrary::locate() {
    const std::string sDirectory = programDirectory();
    if (sDirectory.empty()) throw LibraryError("cannot tell where this program is, so where libkivo.so is");
    std::string sTried;
    for (const char* pszRelative : {KIVO_BIN_TO_LIB, "../lib"}) {
        const std::string sCandidate = sDirectory + "/" + pszRelative + "/" + kLibraryName;
        // Tests only that the file exists; one that cannot be loaded is still chosen and fails in
        // the constructor.
        if (::access(sCandidate.c_str(), F_OK) == 0) return sCandidate;
        // When KIVO_BIN_TO_LIB is itself "../lib", both candidates are equal and the message names
        // the path once.
        if (sTried.find(sCandidate) == std::string::npos)
            sTried += (sTried.empty() ? "" : " or ") + sCandidate;
    }
    throw LibraryError(std::string("cannot find ") + kLibraryName + " at " + sTried);
}

std::optional<KivoLibrary::Answer> KivoLibrary::call(const std::vector<std::string>& oParameters) const {
    // The entry point takes writable texts; it gets copies.
    std::vector<std::string> oTexts(oParameters);
    std::vector<char*> oArguments;
    // The pointers lead into oTexts, which must stay unchanged until the entry point returns. For
    // an empty text, &sText[0] points at its terminating null.
    for (std::string& sText : oTexts) oArguments.push_back(&sText[0]);
    char* pAnswer = m_pSendCmd(static_cast<int>(oArguments.size()), oArguments.data());
    if (pAnswer == nullptr) return std::nullopt;
    return Answer(pAnswer, m_pFreeData);
}

std::optional<std::string> KivoLibrary::sendCmd(const std::vector<std::string>& oParameters) const {
    const std::optional<Answer> oAnswer = call(oParameters);
    if (!oAnswer) return std::nullopt;
    return std::string(oAnswer->text());
}

std::vector<std::string> KivoLibrary::functionNames() const {
    const std::optional<std::string> sList = sendCmd({"zetcmd=list-da-functions"});
    std::vector<std::string> oNames;
    if (!sList) return oNames;
    const std::string sOpen = "<Function name='";
    // In "<Function name='update'" nPos moves 16 characters on to the "u", nEnd finds the closing
    // quote and "update" is taken. A name without a closing quote ends the scan, keeping the names
    // found before it.
    for (size_t nPos = sList->find(sOpen); nPos != std::string::npos; nPos = sList->find(sOpen, nPos)) {
        nPos += sOpen.size();
        const size_t nEnd = sList->find('\'', nPos);
        if (nEnd == std::string::npos) break;
        oNames.push_back(sList->substr(nPos, nEnd - nPos));
    }
    return oNames;
}
