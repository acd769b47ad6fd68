#pragma once

#include <libxml/tree.h>

#include <memory>
#include <vector>

#include "bundle/PackagePaths.h"
#include "vocabulary/PackageKinds.h"
#include "vornsupt/VornString.h"
#include "xmllog/baTristateBool.h"

class BAXMLDoc;
class BundleDefinition;
class BundleManifest;
class BundlePackage;
class RelocationDefinition;
class VerifiedBundleFiles;

// The bundle being applied: its definition, its relocation lookup and its packages in run order
// (document order of bundle.xml when fresh, of the log's Package entries on resume; never
// reordered). The bundle owns its packages; it refers to the update log but does not own it.
//
// One Bundle serves one operation: made, validated or executed once, optionally used for the
// notifications, destroyed. validate() and the bundle's own code write nothing to disk but the
// private copies of a signed bundle (removed again when execute() ends or the bundle goes); the
// packages save the log themselves and execute() saves once before the run.
//
// A kivo.conf that exists but cannot be trusted (see SigningPolicy) refuses every bundle: the
// constructor throws VornException (code 3092) before any file of the bundle is read, with a
// Package entry (result 7) naming the file and the reason.
//
// Signed bundles: when the log asks for signatures (requireSigned), /etc/kivo/kivo.conf requires
// them, or the bundle directory holds a catalog (bundle.jcat), the bundle's signed manifest is
// checked first (see VerifiedBundleFiles; a failure throws VornException, code 3092, with a
// Package entry for bundle.manifest); bundle.xml and relocation.xml are then read from verified
// private copies, and validate() verifies every package file the same way;
// the packages then run from those copies, so a file replaced after the check never runs. The log
// is marked requireSigned, so a resume checks again. Every file that fails the check gets a
// Package entry (result 7) naming it and the reason.
class Bundle {
public:
    // Opens the bundle named by the log's start parameters and builds the package list from
    // bundle.xml. With bResume each package is rebuilt from its Package entries in the log when it
    // has any, so that packages that never started are run too; entries bundle.xml no longer names
    // come first. A fresh bundle whose bundle.xml is unusable throws VornException (3081 when the
    // file cannot be opened as a regular file, else 3079); a resumed one then rebuilds the log's
    // entries only and everyPackageKnown() is false. Throws VornException for a log entry without
    // path, a bundle.xml Package without key, or a key bundle.xml cannot answer for (code 3075), and
    // (code 3092) when signatures are checked and bundle.xml or relocation.xml fails the check.
    Bundle(BAXMLDoc& oBundleStateDoc, bool bResume);
    virtual ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // Records the OS and model checks in the log and, unless bIgnoreMissing, validates every
    // package file (missing entries are added for missing files). When signatures are checked,
    // every package file that exists is verified as well, whatever bIgnoreMissing says. Returns
    // 3092 when a file failed the signature check, else 3076 when the bundle does not apply, else
    // the first package's failure (3075), else 0. Sets the progress to 100 when
    // bNoProgressUpdate is null; only whether it is null matters.
    int validate(bool bIgnoreMissing, bool* bNoProgressUpdate);
    // Runs the bundle and returns its folded status code, which it also keeps in the log's
    // SMStatus after every package. Returns 3072 at once, untouched, when the log already holds
    // 3072. A failed validation throws VornException with the validation's code. A package failure
    // without continueOnFailure, or a VornException from a package, ends the run quietly.
    int execute(bool* bNoProgressUpdate);
    // The kind of a package from its type text, else from the suffix of its name (case-insensitive).
    // Throws VornException when the default locale cannot lower-case text.
    static PackageKind determinePackageType(const VornSupport::VornString& packageName,
                                            const VornSupport::VornString& packageType);
    // Tells the host's command log (at the end of an update) and the notification library that the
    // update begins (completed false) or has ended. Failures to notify are logged, never raised;
    // only an unreadable status in the log at the end propagates. The notification library is
    // kivo's private libzetintf.so.3 beside the support library, or sNotificationLibrary when given.
    void notifyConsumers(bool completed, const VornSupport::VornString& sNotificationLibrary =
                                             VornSupport::VornString()) const;
    // False when a resumed bundle could not read its definition: packages that left no entry in the
    // log may exist and were not run.
    bool everyPackageKnown() const { return m_bEveryPackageKnown; }
    // The checked manifest of a signed bundle; null when signatures are not checked.
    const BundleManifest* manifest() const;

private:
    // What bundle.xml says about one package, its path made absolute.
    struct FreshPackage {
        VornSupport::VornString sReleaseID;
        VornSupport::VornString sPath;
        VornSupport::VornString sType;
        VornSupport::VornString sInstParms;
        baTristateBool eUpdateOnly = eNotSpecified;
        PackageKind eKind = PackageKind::eXUP;
        // Why the file may not be run, when it may not.
        VornSupport::VornString sRefusal;
        // The file was seen as a regular file, not a link, when its place was checked.
        bool bRegularFile = false;
    };
    std::unique_ptr<BundlePackage> makePackage(const FreshPackage& oFresh);
    FreshPackage freshPackage(const VornSupport::VornString& sKey) const;
    std::unique_ptr<BundlePackage> resumedPackage(xmlNodePtr pNode);
    // Verifies the bundle's files and points both definition paths at the verified copies.
    // Throws VornException (code 3092) when the definition or the relocation file fails.
    void checkSignatures(const VornSupport::VornString& sBundlePath, VornSupport::VornString& sDefinitionFile,
                         VornSupport::VornString& sRelocationFile);
    // Records (log and Package entry, result 7) that kivo.conf cannot be trusted and throws
    // VornException (code 3092).
    [[noreturn]] void refuseUntrustedPolicy(const VornSupport::VornString& sProblem);
    // The packages of a resumed update: the log's entries merged with the definition's order.
    void addResumedPackages(const VornSupport::VornString& sBundleFileName);
    // The packages of the definition for a fresh update. Throws VornException when the
    // definition has a problem.
    void addFreshPackages(const VornSupport::VornString& sBundleFileName);

    BAXMLDoc& m_oDoc;
    std::unique_ptr<BundleDefinition> m_oBundleDefn;
    std::unique_ptr<RelocationDefinition> m_oRelocDefn;
    std::vector<std::unique_ptr<BundlePackage>> m_oPackages;
    bool m_bEveryPackageKnown = true;
    VornSupport::VornString m_sBundlePath;
    // The package files' paths, each directory resolved once.
    mutable PackagePaths m_oPackagePaths;
    // Verified copies of a signed bundle's files; null when signatures are not checked.
    std::unique_ptr<VerifiedBundleFiles> m_pVerified;

    // A level-1 record and a Package entry (result 7) naming sFile and why it failed the check.
    // Refuses (VornException, code 3092, with a Package entry for bundle.manifest) a manifest older
    // than the version of its identity applied before, unless the log allows older bundles, and
    // any manifest while the record of applied versions cannot be trusted.
    void checkVersionFloor();
    // Records the manifest's version as applied when nStatus says every package ran.
    void recordAppliedVersion(int nStatus);
    void recordSignatureFailure(const VornSupport::VornString& sFile,
                                const VornSupport::VornString& sReleaseID,
                                const VornSupport::VornString& sReason);
    // The verified copy of sFile; on failure, a level-1 record and a Package entry (result 7)
    // naming the file and the reason, and an empty result.
    VornSupport::VornString verifiedCopy(const VornSupport::VornString& sFile,
                                         const VornSupport::VornString& sReleaseID);
};
