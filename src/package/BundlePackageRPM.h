#pragma once

#include "package/BundlePackage.h"

// An RPM file: its signature and digests are checked with "rpm -K" and, only when that succeeds,
// it is installed with "rpm -i", both run with the file's folder as their working directory (the
// caller's own working directory is never changed). Results: 7 (status 3092) when the package
// could not be verified, 6 (status 0) once it was verified and "rpm -i" ran, whatever that
// returned; its exit code becomes the entry's operating-system error code. 1 (status 3072) when
// "rpm -i" could not be started. After a reboot an entry that asked for one runs again in that
// entry.
class BundlePackageRPM : public BundlePackage {
public:
    using BundlePackage::BundlePackage;

    PackageKind kind() const override { return PackageKind::eRPM; }

protected:
    RunOutcome run() override;

private:
    void buildCommandLine();
    // Verifies and installs the package; false when the package file is missing.
    bool executeImpl();
    void performReturnMapping();
    // Runs one rpm command with the given switch on the package file, its output in the package
    // log file (kept open in hLog); true when a child was created.
    bool runRpm(const VornSupport::VornString& sCmdLine, const char* pszSwitch, int hLog, int& nStartErrno);

    VornSupport::VornString m_rpmCmdLine;
    VornSupport::VornString m_verifyrpmCmdLine;
    VornSupport::VornString m_rpmFileName;
    VornSupport::VornString m_rpmFileFolder;
    bool m_rpmSuccessful = false;
    bool m_rpmfileFound = false;
    bool m_rpmverified = false;
};
