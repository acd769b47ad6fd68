#include "package/BundlePackageMSP.h"

#include "vocabulary/PackageResults.h"
#include "vornsupt/VornExecuteProgram.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

using namespace VornSupport;

int BundlePackageMSP::MapReturnCode(int) const { return kPackageResultSuccess; }

BundlePackage::RunOutcome BundlePackageMSP::run() {
    const VornString sCommandLine = "msiexec.exe /qn /p " + m_sPackageAbsFileName + " /le " +
                                    m_oDoc.xupLogFileName() + " REBOOT=REALLYSUPPRESS";
    VLOG(3) << "BundlePackageMSP::execute: executing MSP.  sCommandLine=|" << sCommandLine << "|";
    beginEntry(sCommandLine);
    if (!VornExecuteProgram(sCommandLine, true, nullptr, &m_nStatus)) return RunOutcome::missing();
    m_nStatus = MapReturnCode(m_nStatus);
    return RunOutcome::ran(m_oDoc.xupLogFileName(), kIntNotSet);
}
