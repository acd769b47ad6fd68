#include "package/BundlePackageMSP.h"

#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornExecuteProgram.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

using namespace VornSupport;

BundlePackageMSP::BundlePackageMSP(BAXMLDoc& oXmlDoc, const VornString& sReleaseID,
                                   const VornString& sPackageAbsFileName, const VornString& packageType,
                                   const VornString& pkgInstParms, baTristateBool pkgUpdateOnly)
    : BundlePackage(oXmlDoc, sReleaseID, sPackageAbsFileName, packageType, pkgInstParms, pkgUpdateOnly) {}

BundlePackageMSP::BundlePackageMSP(BAXMLDoc& oXmlDoc, xmlNodePtr oPackageNode)
    : BundlePackage(oXmlDoc, oPackageNode) {}

BundlePackageMSP::BundlePackageMSP(const BundlePackageMSP& source) : BundlePackage(source) {}

BundlePackageMSP::~BundlePackageMSP() = default;

bool BundlePackageMSP::executeImpl() {
    throw VornException("BundlePackageMSP::executeImpl: invalid code path encountered", 0);
}

void BundlePackageMSP::buildCommandLine() {
    throw VornException("BundlePackageMSP::buildCommandLine: invalid code path encountered", 0);
}

int BundlePackageMSP::MapReturnCode(int) const { return 0; }

int BundlePackageMSP::execute(bool& bAlreadyCompleted) {
    KIVO_ENTER_METHOD();
    int rc = SMSTATUS_SUCCESS;
    if (!resumeInstallerEntry("BundlePackageMSP", false, bAlreadyCompleted, rc)) return rc;

    const VornString sCommandLine = "msiexec.exe /qn /p " + m_sPackageAbsFileName + " /le " +
                                    m_oDoc.xupLogFileName() + " REBOOT=REALLYSUPPRESS";
    VLOG(3) << "BundlePackageMSP::execute: executing MSP.  sCommandLine=|" << sCommandLine << "|";
    BAXMLPackageNodeAutoPtr pNode = startEntry(sCommandLine);

    if (VornExecuteProgram(sCommandLine, true, nullptr, &m_nStatus)) {
        m_nStatus = MapReturnCode(m_nStatus);
        m_eState = eComplete;
        pNode->setComplete(0, m_oDoc.xupLogFileName(), VornString(), kIntNotSet);
        saveProgress();
        deletePackageLog();
        VLOG(4) << "BundlePackageMSP::execute: MSP " << m_sPackageAbsFileName << " releaseID " << m_sReleaseID
                << " returned: " << 0 << ".";
        return SMSTATUS_SUCCESS;
    }

    deletePackageLog();
    VLOG(4) << "BundlePackageMSP::execute: MSP package missing: " << m_sPackageAbsFileName << " - "
            << m_sReleaseID << ".";
    recordMissingAtRunTime(*pNode, "BundlePackageMSP::execute: MSP missing", 4);
    return SMSTATUS_SUCCESS;
}
