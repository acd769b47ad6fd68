#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// libkivo.so could not be loaded or lacks an entry point; the message says why.
class LibraryError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// libkivo.so loaded for the life of this object.
class KivoLibrary {
   public:
    // Loads sPath; throws LibraryError when that fails or an entry point is missing.
    explicit KivoLibrary(const std::string& sPath);
    ~KivoLibrary();
    KivoLibrary(const KivoLibrary&) = delete;
    KivoLibrary& operator=(const KivoLibrary&) = delete;

    // Where the launcher finds the library: next to its own program, in the library directory
    // of its prefix (installed or build tree); the plain name for the loader's search otherwise.
    static std::string locate();

    // The library's answer to the parameters, or nothing when it gave none.
    std::optional<std::string> sendCmd(const std::vector<char*>& oParameters) const;

    // The names the library lists for zetcmd=list-da-functions.
    std::vector<std::string> functionNames() const;

   private:
    using SendCmd = char* (*)(int, char**);
    using FreeData = void (*)(char*);

    void* m_hLibrary;
    SendCmd m_pSendCmd;
    FreeData m_pFreeData;
};
