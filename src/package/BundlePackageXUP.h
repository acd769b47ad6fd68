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
    BundlePackageXUP(BAXMLDoc& oXmlDoc, const VornSupport::VornString& sReleaseID,
                     const VornSupport::VornString& sPackageAbsFileName,
                     const VornSupport::VornString& packageType, const VornSupport::VornString& pkgInstParms,
                     baTristateBool pkgUpdateOnly);
    BundlePackageXUP(BAXMLDoc& oXmlDoc, xmlNodePtr oPackageNode);
    BundlePackageXUP(const BundlePackageXUP& source);
    ~BundlePackageXUP() override;

    // The base contract, with this state machine: an entry resumed complete with 2 or 15 counts as
    // done with result 0 and is not run again; complete with 4 or in progress runs again; a skipped
    // entry is logged as an invalid code path and returns 0. A program that could not be created
    // as a child makes the package missing (VornException 3075 unless ignore is on).
    int execute(bool& bAlreadyCompleted) override;

protected:
    // Never reached; throw VornException (code 0).
    bool executeImpl() override;
    void buildCommandLine() override;

private:
    int mapExitCode() const;
    // Records the finished run of a started program in oNode and the log; returns its status.
    int completeRun(BAXMLPackageNode& oNode, const VornSupport::VornString& sCommandLine,
                    const VornSupport::VornString& sLogFile, int nStartErrno);
};
