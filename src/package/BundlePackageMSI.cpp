#include "package/BundlePackageMSI.h"

#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

BundlePackage::RunOutcome BundlePackageMSI::run() {
    VornString sCommandLine =
        "msiexec.exe /qn /i " + m_sPackageAbsFileName + " /le " + m_oDoc.xupLogFileName();
    beginEntry(sCommandLine);
    sCommandLine += " REBOOT=REALLYSUPPRESS";
    if (!m_pkgInstParms.empty()) {
        sCommandLine += " " + m_pkgInstParms;
    } else if (!m_oDoc.installParams().empty()) {
        sCommandLine += " " + m_oDoc.installParams();
    }
    VLOG(3) << "BundlePackageMSI::execute: executing MSI.  CommandLine=|" << sCommandLine << "|";
    // There is no installer engine on this platform.
    VLOG(4) << "BundlePackageMSI::execute: MSI Engine upgrade package missing.";
    return RunOutcome::missing();
}
