#include "package/BundlePackageMSI.h"

#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

using namespace VornSupport;

BundlePackageMSI::BundlePackageMSI(BAXMLDoc& oXmlDoc, const VornString& sReleaseID,
                                   const VornString& sPackageAbsFileName, const VornString& packageType,
                                   const VornString& pkgInstParms, baTristateBool pkgUpdateOnly)
    : BundlePackage(oXmlDoc, sReleaseID, sPackageAbsFileName, packageType, pkgInstParms, pkgUpdateOnly) {}

BundlePackageMSI::BundlePackageMSI(BAXMLDoc& oXmlDoc, xmlNodePtr oPackageNode)
    : BundlePackage(oXmlDoc, oPackageNode) {}

BundlePackageMSI::BundlePackageMSI(const BundlePackageMSI& source) : BundlePackage(source) {}

BundlePackageMSI::~BundlePackageMSI() = default;

bool BundlePackageMSI::executeImpl() {
    throw VornException("BundlePackageMSI::executeImpl: invalid code path encountered", 0);
}

void BundlePackageMSI::buildCommandLine() {
    throw VornException("BundlePackageMSI::buildCommandLine: invalid code path encountered", 0);
}

int BundlePackageMSI::execute(bool& bAlreadyCompleted) {
    KIVO_ENTER_METHOD();
    int rc = SMSTATUS_SUCCESS;
    if (!resumeInstallerEntry("BundlePackageMSI", true, bAlreadyCompleted, rc)) return rc;

    VornString sCommandLine =
        "msiexec.exe /qn /i " + m_sPackageAbsFileName + " /le " + m_oDoc.xupLogFileName();
    BAXMLPackageNodeAutoPtr pNode = startEntry(sCommandLine);
    sCommandLine += " REBOOT=REALLYSUPPRESS";
    if (!m_pkgInstParms.empty()) {
        sCommandLine += " " + m_pkgInstParms;
    } else if (!m_oDoc.installParams().empty()) {
        sCommandLine += " " + m_oDoc.installParams();
    }
    VLOG(3) << "BundlePackageMSI::execute: executing MSI.  CommandLine=|" << sCommandLine << "|";

    // There is no installer engine on this platform.
    deletePackageLog();
    VLOG(4) << "BundlePackageMSI::execute: MSI Engine upgrade package missing.";
    recordMissingAtRunTime(*pNode, "BundlePackageMSI::execute: MSI missing", 9);
    return rc;
}
