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

    // Where the launcher finds the library: in the library directory of its own prefix, the
    // installed one or the build tree's ../lib. Throws LibraryError when it is in neither; the
    // loader's search path is not used, so a launcher never runs another prefix's library.
    static std::string locate();

    // The library's answer to the NAME=VALUE texts, or nothing when it gave none. Safe to call
    // from several threads at once, as the library's entry point is.
    std::optional<std::string> sendCmd(const std::vector<std::string>& oParameters) const;

    // The names the library lists for zetcmd=list-da-functions.
    std::vector<std::string> functionNames() const;

private:
    using SendCmd = char* (*)(int, char**);
    using FreeData = void (*)(char*);

    void* m_hLibrary;
    SendCmd m_pSendCmd;
    FreeData m_pFreeData;
};
