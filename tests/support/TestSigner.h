#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "unit/functions/TestFiles.h"

namespace kivo_test {

// A bundle signer made at test time with certtool: an ECDSA key and a self-signed certificate
// with the key usage digitalSignature that GnuTLS asks of a signing certificate. Valid for a month
// from now unless a validity period is given in certtool's template syntax.
class TestSigner {
public:
    TestSigner(const std::string& sDirectory, const std::string& sName, const std::string& sActivation = "",
               const std::string& sExpiration = "")
        : m_sKey(sDirectory + "/" + sName + ".key"), m_sCertificate(sDirectory + "/" + sName + ".pem") {
        const std::string sTemplate = sDirectory + "/" + sName + ".template";
        std::string sValidity = "expiration_days = 30\n";
        if (!sActivation.empty()) {
            sValidity =
                "activation_date = \"" + sActivation + "\"\nexpiration_date = \"" + sExpiration + "\"\n";
        }
        writeFile(sTemplate, "cn = \"kivo test " + sName + "\"\nserial = " + std::to_string(++serial()) +
                                 "\n" + sValidity + "signing_key\n");
        if (runShell("certtool --generate-privkey --key-type=ecdsa --outfile " + shellQuote(m_sKey) +
                     " >/dev/null 2>&1") != 0 ||
            runShell("certtool --generate-self-signed --load-privkey " + shellQuote(m_sKey) + " --template " +
                     shellQuote(sTemplate) + " --outfile " + shellQuote(m_sCertificate) +
                     " >/dev/null 2>&1") != 0) {
            throw std::runtime_error("certtool could not make the test signer " + sName);
        }
    }

    const std::string& certificate() const { return m_sCertificate; }
    const std::string& key() const { return m_sKey; }

    // Signs every file of the bundle directory with scripts/sign-bundle.
    void signBundle(const std::string& sBundle) const {
        if (runShell(std::string(KIVO_SOURCE_DIR) + "/scripts/sign-bundle " + shellQuote(sBundle) + " " +
                     shellQuote(m_sCertificate) + " " + shellQuote(m_sKey) + " >/dev/null") != 0) {
            throw std::runtime_error("scripts/sign-bundle failed for " + sBundle);
        }
    }
    // Signs only the files named (relative to the bundle) into its catalog, with jcat-tool.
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
    static int& serial() {
        static int nSerial = 0;
        return nSerial;
    }
    std::string m_sKey;
    std::string m_sCertificate;
};

}  // namespace kivo_test
