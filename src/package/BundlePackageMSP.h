#pragma once

#include "package/BundlePackage.h"

// A Windows Installer patch: its installer command line is handed to the support library's process
// launcher; a run the launcher reports as started counts as success with result 0.
class BundlePackageMSP : public BundlePackage {
public:
    BundlePackageMSP(BAXMLDoc& oXmlDoc, const VornSupport::VornString& sReleaseID,
                     const VornSupport::VornString& sPackageAbsFileName,
                     const VornSupport::VornString& packageType, const VornSupport::VornString& pkgInstParms,
                     baTristateBool pkgUpdateOnly);
    BundlePackageMSP(BAXMLDoc& oXmlDoc, xmlNodePtr oPackageNode);
    BundlePackageMSP(const BundlePackageMSP& source);
    ~BundlePackageMSP() override;

    int execute(bool& bAlreadyCompleted) override;

    // Exit codes of a started installer are not interpreted: always 0.
    int MapReturnCode(int nReturnCode) const;

protected:
    // Never reached; throw VornException (code 0).
    bool executeImpl() override;
    void buildCommandLine() override;
};
