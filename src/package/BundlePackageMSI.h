#pragma once

#include "package/BundlePackage.h"

// A Windows Installer package. On this platform it records an in-progress entry with its installer
// command line and then always ends missing: no program is started.
class BundlePackageMSI : public BundlePackage {
public:
    BundlePackageMSI(BAXMLDoc& oXmlDoc, const VornSupport::VornString& sReleaseID,
                     const VornSupport::VornString& sPackageAbsFileName,
                     const VornSupport::VornString& packageType, const VornSupport::VornString& pkgInstParms,
                     baTristateBool pkgUpdateOnly);
    BundlePackageMSI(BAXMLDoc& oXmlDoc, xmlNodePtr oPackageNode);
    BundlePackageMSI(const BundlePackageMSI& source);
    ~BundlePackageMSI() override;

    int execute(bool& bAlreadyCompleted) override;

protected:
    // Never reached; throw VornException (code 0).
    bool executeImpl() override;
    void buildCommandLine() override;
};
