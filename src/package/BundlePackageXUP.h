#pragma once

#include "package/BundlePackage.h"

// A self-contained update executable: run by its path with "-q" (after "-f" when the bundle is
// forced) and the package's install parameters, its standard output captured as the package log.
// Its exit code is the package result: 0 success, 1 failure, 2 reboot required, 4 run again after a
// reboot, 15 power cycle required, -1 (killed, no status, could not be started) failure; any other
// code counts as success. A program that could not be started has its errno recorded as the
// entry's operating-system error code and the reason as its log text.
class BundlePackageXUP : public BundlePackage {
public:
    using BundlePackage::BundlePackage;

    PackageKind kind() const override { return PackageKind::eXUP; }

protected:
    // A program that could not be created as a child makes the package missing.
    RunOutcome run() override;
};
