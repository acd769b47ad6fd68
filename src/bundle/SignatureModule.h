#pragma once

#include <cstddef>
#include <string>

#include "signature/SignatureApi.h"
#include "vornsupt/VornString.h"

// The signature module (kivo-signature.so), which holds all the code that needs the certificate
// and catalog libraries. It is loaded on first use, once per process, and stays loaded; it is
// only ever taken from the private directory "kivo" beside the library that holds this code
// (beside the program, for programs that hold it themselves), never from a path the environment
// names.
class SignatureModule {
public:
    static const char* const kFileName;

    // The module, or null when it cannot be loaded; sWhy then says why. Safe on any thread.
    static const SignatureModule* get(VornSupport::VornString& sWhy);

    // Trust anchors and the checks made against them; released when this object goes.
    class Context {
    public:
        explicit Context(const SignatureModule& oModule);
        ~Context();
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
        // Adds the certificates of a PEM text as anchors; false, with sWhy, when none is usable.
        bool addAnchors(const std::string& sPem, VornSupport::VornString& sWhy);
        // True, with sSigner, when a signature in the catalog (JSON text) for sItem over sData
        // counts; otherwise false and sReason says why.
        bool verify(const std::string& sCatalog, const VornSupport::VornString& sItem,
                    const std::string& sData, VornSupport::VornString& sSigner,
                    VornSupport::VornString& sReason);

    private:
        const KivoSignatureApi& m_oApi;
        KivoSignatureContext* m_pContext;
    };

    // SHA-256 of data given in pieces.
    class Sha256 {
    public:
        explicit Sha256(const SignatureModule& oModule);
        ~Sha256();
        Sha256(const Sha256&) = delete;
        Sha256& operator=(const Sha256&) = delete;
        void update(const void* pData, size_t nSize);
        // The digest in lower-case hex; ends the hash (nothing may be added after it).
        std::string finishHex();

    private:
        const KivoSignatureApi& m_oApi;
        KivoSha256* m_pHash;
    };

private:
    explicit SignatureModule(const KivoSignatureApi* pApi) : m_pApi(pApi) {}
    const KivoSignatureApi* m_pApi;
};
