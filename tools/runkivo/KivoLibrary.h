#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// libkivo.so could not be loaded or lacks an entry point; the message says why.
class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// libkivo.so loaded for the life of this object.
class KivoLibrary {
    using SendCmd = char* (*)(int, char**);
    using FreeData = void (*)(char*);

public:
    // An answer of the library, read where the library holds it and handed back when it goes (an
    // update's answer can be many megabytes). Must go before the library.
    class Answer {
    public:
        Answer(char* pText, FreeData pfFree) : m_pText(pText, pfFree), m_sText(pText) {}
        std::string_view text() const { return m_sText; }

    private:
        std::unique_ptr<char, FreeData> m_pText;
        std::string_view m_sText;
    };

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
    std::optional<Answer> call(const std::vector<std::string>& oParameters) const;
    // The same, copied.
    std::optional<std::string> sendCmd(const std::vector<std::string>& oParameters) const;

    // The names the library lists for zetcmd=list-da-functions.
    std::vector<std::string> functionNames() const;

private:
    void* m_hLibrary;
    SendCmd m_pSendCmd;
    FreeData m_pFreeData;
};
