#pragma once

#include <vector>

#include "package/BundlePackage.h"

// A gzip-compressed tar archive with an installer script setup.sh at its top level. The archive is
// extracted with tar into a fresh directory tgzXXXXXX next to it (tar runs with the archive's folder
// as its working directory; the caller's own never changes), then setup.sh runs by its full path
// with argument zero "setup.sh", "-a", the update-only switch ("-u", or "-x" when no install
// parameters are given anywhere) and the install parameters split at blanks. Exit codes 0 and 50
// are success, 3 skipped, 21 to 23 not applied, anything else failure. The extraction directory is
// left in place.
class BundlePackageGZ : public BundlePackage {
public:
    using BundlePackage::BundlePackage;

    PackageKind kind() const override { return PackageKind::eGZ; }

protected:
    // Creates the extraction directory first; throws VornException (code 0) when it cannot be
    // made, before any entry is written.
    RunOutcome run() override;

private:
    void buildCommandLine();
    // Extracts the archive and runs setup.sh; false when the archive is missing.
    bool executeImpl();
    void performReturnMapping();
    // Whether the package log file is captured into the entry.
    bool shouldUseOutputLog() const;
    // The directory the tarball is extracted into, made when missing; false (errno in
    // m_commandReturnCode) when it cannot be made.
    bool makeExtractionFolder();
    // Runs tar into the package log file (output and errors). False when tar ran and failed: its
    // log is then kept for the entry.
    bool extractTarball();
    // Runs the extracted setup.sh with the package log file as its output.
    void runSetup();

    VornSupport::VornString m_tarCmdLine;
    VornSupport::VornString m_extractToFolder;
    VornSupport::VornString m_setupShPath;
    VornSupport::VornString m_tarFileName;
    VornSupport::VornString m_tarFileFolder;
    bool m_subfolderSuccessful = false;
    bool m_tarSuccessful = false;
    bool m_setupLaunched = false;
    bool m_setupFound = false;
    bool m_tarfileFound = false;
    // The words after the script's path in m_commandLine: its arguments after argument zero.
    std::vector<VornSupport::VornString> m_setupArguments;
};
