#pragma once

#include "package/BundlePackage.h"

// A Windows Installer package. On this platform it records an in-progress entry with its installer
// command line and then always ends missing: no program is started.
class BundlePackageMSI : public BundlePackage {
public:
    using BundlePackage::BundlePackage;

    PackageKind kind() const override { return PackageKind::eMSI; }

protected:
    RunOutcome run() override;
};
