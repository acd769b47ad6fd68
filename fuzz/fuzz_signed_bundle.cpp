// The input as the files of a signed bundle: its manifest, its catalog and the bundle definition
// beside them, separated by kSeparator lines (a part that is not there leaves its file out). They
// are read as validate reads them: the catalog within its bounds, the one signature check against
// the trust anchors of /etc/kivo/trust.d (read only), the manifest, its expiry, then the verified
// copies of the files it lists and the definition from its copy. Every step must answer or refuse,
// never crash, read past a bound or leave a private copy behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "FuzzTempDir.h"
#include "MissingSMBIOSSources.h"
#include "bundle/BundleCatalog.h"
#include "bundle/BundleDefinition.h"
#include "bundle/BundleManifest.h"
#include "bundle/TrustStore.h"
#include "bundle/VerifiedBundleFiles.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornString.h"

namespace {

const std::string kSeparator = "\n--kivo-fuzz-next-file--\n";
const char* const kFileNames[] = {BundleManifest::kFileName, VerifiedBundleFiles::kCatalogName, "bundle.xml"};
// Enough to reach the definition and a few packages; a manifest may list many more.
const size_t kMaxCopies = 8;

// Writes the parts of the input as the bundle's files; a part that is not there removes its file.
void writeParts(const FuzzTempDir& oDir, const uint8_t* pData, size_t nSize) {
    const std::string sInput(reinterpret_cast<const char*>(pData), nSize);
    size_t nStart = 0;
    for (const char* pszName : kFileNames) {
        if (nStart == std::string::npos) {
            ::unlink((oDir.path() + "/" + pszName).c_str());
            continue;
        }
        const size_t nEnd = sInput.find(kSeparator, nStart);
        const size_t nLength = nEnd == std::string::npos ? sInput.size() - nStart : nEnd - nStart;
        oDir.write(pszName, reinterpret_cast<const uint8_t*>(sInput.data() + nStart), nLength);
        nStart = nEnd == std::string::npos ? nEnd : nEnd + kSeparator.size();
    }
}

void readDefinition(const VornSupport::VornString& sFile, const FuzzTempDir& oDir) {
    const SMBIOSSources oSources = missingSMBIOSSources(oDir);
    try {
        const BundleDefinition oDefinition(sFile, oSources);
        for (const VornSupport::VornString& sKey : oDefinition.packageList()) oDefinition.hasReleaseID(sKey);
    } catch (const VornSupport::VornException&) {
    } catch (const std::exception&) {
    }
}

// The manifest's parser on its own: a signature made by nobody here never reaches it otherwise.
void parseManifest(const uint8_t* pData, size_t nSize) {
    const std::string sInput(reinterpret_cast<const char*>(pData), nSize);
    VornSupport::VornString sReason;
    const std::unique_ptr<BundleManifest> pManifest =
        BundleManifest::parse(sInput.substr(0, sInput.find(kSeparator)), "fuzz", sReason);
    if (pManifest == nullptr) return;
    for (const BundleManifestEntry& oEntry : pManifest->entries()) {
        if (pManifest->entry(oEntry.sPath) != &oEntry) std::abort();
    }
    if (pManifest->expires()) BundleManifest::timeText(*pManifest->expires());
}

void verifyBundle(const FuzzTempDir& oDir) {
    static const TrustStore oTrust;
    const BundleCatalog oCatalog(oDir.path() + "/" + VerifiedBundleFiles::kCatalogName);
    if (!oCatalog.valid() && oCatalog.error().empty()) std::abort();
    VerifiedBundleFiles oFiles(oDir.path(), oTrust, oDir.path());
    if (!oFiles.trusted()) {
        if (oFiles.refusal().empty()) std::abort();
        return;
    }
    VornSupport::VornString sReason;
    const VornSupport::VornString sDefinition = oFiles.verifiedCopy(oDir.path() + "/bundle.xml", sReason);
    if (!sDefinition.empty()) readDefinition(sDefinition, oDir);
    size_t nCopies = 0;
    for (const BundleManifestEntry& oEntry : oFiles.manifest()->entries()) {
        if (++nCopies > kMaxCopies) break;
        oFiles.verifiedCopy(oDir.path() + "/" + oEntry.sPath, sReason);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const FuzzTempDir oDir;
    writeParts(oDir, pData, nSize);
    parseManifest(pData, nSize);
    try {
        verifyBundle(oDir);
    } catch (const VornSupport::VornException&) {
        // The private directory could not be made: not the input's doing.
    }
    return 0;
}
