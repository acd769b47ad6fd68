#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "unit/functions/TestFiles.h"

namespace kivo_test {

// A certificate and its key made at test time with certtool (openssl for one without key usage),
// ECDSA. By default a self-signed
// signing certificate with the key usage digitalSignature, valid for a month from now; Options
// make a CA certificate, one without any key usage, one issued by another TestSigner, or one with
// a given validity period (certtool's template syntax).
class TestSigner {
public:
    struct Options {
        std::string sActivation;  // with sExpiration: the validity period; empty: a month from now
        std::string sExpiration;
        const TestSigner* pIssuer = nullptr;  // null: self-signed
        bool bCa = false;                     // CA:TRUE with keyCertSign only
        bool bKeyUsage = true;                // false: no key usage extension at all
    };

    TestSigner(const std::string& sDirectory, const std::string& sName, const std::string& sActivation = "",
               const std::string& sExpiration = "")
        : TestSigner(sDirectory, sName, Options{sActivation, sExpiration}) {}

    TestSigner(const std::string& sDirectory, const std::string& sName, const Options& oOptions)
        : m_sKey(sDirectory + "/" + sName + ".key"), m_sCertificate(sDirectory + "/" + sName + ".pem") {
        const std::string sTemplate = sDirectory + "/" + sName + ".template";
        std::string sValidity = "expiration_days = 30\n";
        if (!oOptions.sActivation.empty()) {
            sValidity = "activation_date = \"" + oOptions.sActivation + "\"\nexpiration_date = \"" +
                        oOptions.sExpiration + "\"\n";
        }
        const std::string sUsage = oOptions.bCa ? "ca\ncert_signing_key\n" : "signing_key\n";
        writeFile(sTemplate, "cn = \"kivo test " + sName + "\"\nserial = " + std::to_string(++serial()) +
                                 "\n" + sValidity + sUsage);
        if (!oOptions.bKeyUsage) {
            makeWithoutKeyUsage(sDirectory, sName);
            return;
        }
        const std::string sSign = oOptions.pIssuer == nullptr
                                      ? "--generate-self-signed"
                                      : "--generate-certificate --load-ca-certificate " +
                                            shellQuote(oOptions.pIssuer->certificate()) +
                                            " --load-ca-privkey " + shellQuote(oOptions.pIssuer->key());
        if (runShell("certtool --generate-privkey --key-type=ecdsa --outfile " + shellQuote(m_sKey) +
                     " >/dev/null 2>&1") != 0 ||
            runShell("certtool " + sSign + " --load-privkey " + shellQuote(m_sKey) + " --template " +
                     shellQuote(sTemplate) + " --outfile " + shellQuote(m_sCertificate) +
                     " >/dev/null 2>&1") != 0) {
            throw std::runtime_error("certtool could not make the test signer " + sName);
        }
    }

    const std::string& certificate() const { return m_sCertificate; }
    const std::string& key() const { return m_sKey; }

    // Signs the bundle directory with scripts/sign-bundle: a manifest of every file, signed.
    void signBundle(const std::string& sBundle, const std::string& sId = "kivo-test",
                    unsigned long nVersion = 1, const std::string& sExpires = "") const {
        std::string sCommand = std::string(KIVO_SOURCE_DIR) + "/scripts/sign-bundle " + shellQuote(sBundle) +
                               " " + shellQuote(m_sCertificate) + " " + shellQuote(m_sKey) + " --id " +
                               shellQuote(sId) + " --version " + std::to_string(nVersion);
        if (!sExpires.empty()) sCommand += " --expires " + shellQuote(sExpires);
        if (runShell(sCommand + " >/dev/null") != 0) {
            throw std::runtime_error("scripts/sign-bundle failed for " + sBundle);
        }
    }
    // Signs the manifest as it is now into a fresh catalog, with jcat-tool (after a test changed it).
    void signManifest(const std::string& sBundle) const {
        if (runShell("cd " + shellQuote(sBundle) +
                     " && rm -f bundle.jcat && jcat-tool sign bundle.jcat bundle.manifest " +
                     shellQuote(m_sCertificate) + " " + shellQuote(m_sKey) + " >/dev/null") != 0) {
            throw std::runtime_error("jcat-tool could not sign the manifest of " + sBundle);
        }
    }
    // Signs each file named (relative to the bundle) on its own into the catalog, with jcat-tool.
    void signFiles(const std::string& sBundle, const std::vector<std::string>& oFiles) const {
        for (const std::string& sFile : oFiles) {
            if (runShell("cd " + shellQuote(sBundle) + " && jcat-tool sign bundle.jcat " + shellQuote(sFile) +
                         " " + shellQuote(m_sCertificate) + " " + shellQuote(m_sKey) + " >/dev/null") != 0) {
                throw std::runtime_error("jcat-tool could not sign " + sFile);
            }
        }
    }
    // Puts the certificate into a trust directory as a root-owned file only root may write.
    void trustIn(const std::string& sTrustDirectory) const {
        const std::string sName = m_sCertificate.substr(m_sCertificate.rfind('/') + 1);
        writeFile(sTrustDirectory + "/" + sName, readFile(m_sCertificate), 0644);
    }

private:
    // certtool always gives an ECDSA key digitalSignature; openssl adds only what it is told.
    void makeWithoutKeyUsage(const std::string& sDirectory, const std::string& sName) {
        const std::string sConfig = sDirectory + "/" + sName + ".cnf";
        writeFile(sConfig,
                  "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = kivo test " + sName + "\n");
        if (runShell("certtool --generate-privkey --key-type=ecdsa --outfile " + shellQuote(m_sKey) +
                     " >/dev/null 2>&1") != 0 ||
            runShell("openssl req -x509 -new -key " + shellQuote(m_sKey) + " -days 30 -config " +
                     shellQuote(sConfig) + " -addext basicConstraints=critical,CA:FALSE -out " +
                     shellQuote(m_sCertificate) + " >/dev/null 2>&1") != 0) {
            throw std::runtime_error("openssl could not make the test signer " + sName);
        }
    }
    static int& serial() {
        static int nSerial = 0;
        return nSerial;
    }
    std::string m_sKey;
    std::string m_sCertificate;
};

}  // namespace kivo_test
