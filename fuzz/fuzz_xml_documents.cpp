// The input as a bundle definition and as an update log: every reader must either answer or throw
// its documented exception, never crash or read outside the document.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "FuzzTempDir.h"
#include "MissingSMBIOSSources.h"
#include "bundle/BundleDefinition.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornString.h"
#include "xmllog/BAXMLDoc.h"

namespace {

// A reader's documented failures are VornException and std::exception (a bad XPath).
template <class F>
void tolerate(F fnRead) {
    try {
        fnRead();
    } catch (const VornSupport::VornException&) {
    } catch (const std::exception&) {
    }
}

void readBundleDefinition(const std::string& sFile, const FuzzTempDir& oDir) {
    const SMBIOSSources oSources = missingSMBIOSSources(oDir);
    tolerate([&] {
        const BundleDefinition oDefinition(sFile, oSources);
        for (const VornSupport::VornString& sKey : oDefinition.packageList()) {
            VornSupport::VornString sValue;
            tolerate([&] { oDefinition.findAttribute(sKey, "releaseID", sValue); });
            tolerate([&] { oDefinition.hasReleaseID(sKey); });
            tolerate([&] { oDefinition.packageName(sKey); });
            tolerate([&] { oDefinition.packageType(sKey); });
            tolerate([&] { oDefinition.pkgInstParms(sKey); });
            tolerate([&] { oDefinition.pkgUpdateOnly(sKey); });
        }
        tolerate([&] { oDefinition.validOS(); });
        tolerate([&] { oDefinition.validSystem(); });
    });
}

void readUpdateLog(const std::string& sFile) {
    BAXMLDoc oLog(sFile, true);
    const std::function<void()> aReaders[] = {
        [&] { oLog.SMStatus(); },
        [&] { oLog.autoReboot(); },
        [&] { oLog.force(); },
        [&] { oLog.ignore(); },
        [&] { oLog.clearpackage(); },
        [&] { oLog.notify(); },
        [&] { oLog.continueOnFailure(); },
        [&] { oLog.updateonly(); },
        [&] { oLog.preinstallenv(); },
        [&] { oLog.systemSupported(); },
        [&] { oLog.OSSupported(); },
        [&] { oLog.bundlePath(); },
        [&] { oLog.updateId(); },
        [&] { oLog.installParams(); },
        [&] { oLog.logTarget(); },
        [&] { oLog.bundleName(); },
        [&] { oLog.relocationFile(); },
        [&] { oLog.UserInfo(); },
        [&] { oLog.bundlePackage(); },
        [&] { oLog.stable(); },
        [&] { oLog.progressPercent(); },
        [&] { oLog.rebootCount(); },
        [&] { oLog.rebootBootId(); },
        [&] { oLog.dumpRoot(false); },
        [&] {
            VornSupport::VornString sPath;
            VornSupport::VornString sName;
            VornSupport::VornString sReloc;
            oLog.getBundleStartParameters(sPath, sName, sReloc);
        },
    };
    for (const std::function<void()>& fnRead : aReaders) tolerate(fnRead);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const FuzzTempDir oDir;
    const std::string sFile = oDir.write("bundle.xml", pData, nSize);
    readBundleDefinition(sFile, oDir);
    readUpdateLog(sFile);
    return 0;
}
