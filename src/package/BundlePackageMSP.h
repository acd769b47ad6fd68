#pragma once

#include "package/BundlePackage.h"

// A Windows Installer patch: its installer command line is handed to the support library's process
// launcher; a run the launcher reports as started counts as success with result 0.
class BundlePackageMSP : public BundlePackage {
public:
    using BundlePackage::BundlePackage;

    PackageKind kind() const override { return PackageKind::eMSP; }

    // Exit codes of a started installer are not interpreted: always 0.
    int MapReturnCode(int nReturnCode) const;

protected:
    RunOutcome run() override;
};
