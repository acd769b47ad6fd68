#include "package/PackageKinds.h"

#include "package/BundlePackageGZ.h"
#include "package/BundlePackageMSI.h"
#include "package/BundlePackageMSP.h"
#include "package/BundlePackageRPM.h"
#include "package/BundlePackageXUP.h"
#include "vocabulary/PackageResults.h"
#include "vocabulary/StatusCodes.h"

using namespace VornSupport;

namespace {

template <class T>
std::unique_ptr<BundlePackage> makeFresh(BAXMLDoc& oDoc, const VornString& sReleaseID,
                                         const VornString& sPath, const VornString& sType,
                                         const VornString& sInstParms, baTristateBool eUpdateOnly) {
    return std::make_unique<T>(oDoc, sReleaseID, sPath, sType, sInstParms, eUpdateOnly);
}

template <class T>
std::unique_ptr<BundlePackage> makeResumed(BAXMLDoc& oDoc, xmlNodePtr pNode) {
    return std::make_unique<T>(oDoc, pNode);
}

// A self-contained update's exit code is its result; only these codes mean more than success.
constexpr int kXupResults[] = {kPackageResultFailed, kPackageResultRebootRequired,
                               kPackageResultRunAgainAfterReboot, kPackageResultPowerCycleRequired,
                               kPackageResultKilled};

// In the order of PackageKind.
const PackageKindRules kKinds[] = {
    {PackageKind::eXUP, "XUP", "BundlePackageXUP", "XUP", 4, kXupResumeRules, std::size(kXupResumeRules),
     false, kXupResults, std::size(kXupResults), makeFresh<BundlePackageXUP>, makeResumed<BundlePackageXUP>},
    {PackageKind::eMSP, "MSP", "BundlePackageMSP", "MSP", 4, kInstallerResumeRules,
     std::size(kInstallerResumeRules), false, nullptr, 0, makeFresh<BundlePackageMSP>,
     makeResumed<BundlePackageMSP>},
    {PackageKind::eMSI, "MSI", "BundlePackageMSI", "MSI", 9, kInstallerResumeRules,
     std::size(kInstallerResumeRules), true, nullptr, 0, makeFresh<BundlePackageMSI>,
     makeResumed<BundlePackageMSI>},
    {PackageKind::eGZ, "GZ", "BundlePackage", "package", 9, kTarballResumeRules,
     std::size(kTarballResumeRules), true, nullptr, 0, makeFresh<BundlePackageGZ>,
     makeResumed<BundlePackageGZ>},
    {PackageKind::eRPM, "RPM", "BundlePackage", "package", 9, kRpmResumeRules, std::size(kRpmResumeRules),
     true, nullptr, 0, makeFresh<BundlePackageRPM>, makeResumed<BundlePackageRPM>},
};

// The one map from a package result to its status.
const PackageResultStatus kPackageResultStatus[] = {
    {kPackageResultFailed, SMSTATUS_PACKAGE_FAILED, "failed, reporting failure"},
    {kPackageResultKilled, SMSTATUS_PACKAGE_FAILED, "did not terminate properly"},
    {kPackageResultRebootRequired, SMSTATUS_REBOOT_REQUIRED, "requires reboot"},
    {kPackageResultRunAgainAfterReboot, SMSTATUS_RESUME_REQUIRED, "requires resume after reboot"},
    {kPackageResultPowerCycleRequired, SMSTATUS_POWER_CYCLE_REQUIRED, "requires container power cycle"},
    {kPackageResultNotVerified, SMSTATUS_SIGNATURE_FAILED, nullptr},
    {kPackageResultNotApplied1, SMSTATUS_PACKAGES_NOT_APPLIED, nullptr},
    {kPackageResultNotApplied2, SMSTATUS_PACKAGES_NOT_APPLIED, nullptr},
    {kPackageResultNotApplied3, SMSTATUS_PACKAGES_NOT_APPLIED, nullptr},
};

}  // namespace

ResumeStep PackageKindRules::resumeStep(int nCode) const {
    for (size_t i = 0; i < nResumeRules; ++i) {
        if (pResumeRules[i].nCode == nCode) return pResumeRules[i].eStep;
    }
    return ResumeStep::eDone;
}

bool PackageKindRules::reports(int nCode) const {
    if (pReportedResults == nullptr) return true;
    for (size_t i = 0; i < nReportedResults; ++i) {
        if (pReportedResults[i] == nCode) return true;
    }
    return false;
}

int PackageKindRules::status(int nCode) const {
    return reports(nCode) ? packageResultStatus(nCode) : SMSTATUS_SUCCESS;
}

const PackageKindRules& packageKindRules(PackageKind eKind) {
    for (const PackageKindRules& oRules : kKinds) {
        if (oRules.eKind == eKind) return oRules;
    }
    return kKinds[0];
}

const PackageResultStatus* findPackageResultStatus(int nCode) {
    for (const PackageResultStatus& oRow : kPackageResultStatus) {
        if (oRow.nCode == nCode) return &oRow;
    }
    return nullptr;
}

int packageResultStatus(int nCode) {
    const PackageResultStatus* pRow = findPackageResultStatus(nCode);
    return pRow != nullptr ? pRow->nStatus : SMSTATUS_SUCCESS;
}
