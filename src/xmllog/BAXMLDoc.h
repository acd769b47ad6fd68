#pragma once

#include "vornsupt/VornString.h"
#include "xmllog/BAXMLPackageNode.h"
#include "xmllog/UpdateLogSettings.h"
#include "xmllog/baTristateBool.h"

// The update log: root BundleLog with the overall status (SMStatus), the parameters of the update
// and the applicability checks (UpdateLogSettings), the progress percentage, the reboot counter
// and one Package element per package. Its copies for the caller are UpdateLogCopy's, the end of
// an update UpdateLogEnding's, the extraction directory ExtractionDirectory's and where the bundle
// lies BundleStartFiles'; the operations below hand them the document.
//
// Readers find elements by path. Readers documented "propagates" throw the missing-element or
// missing-attribute VornException (code 0) of BAAnyXMLDoc; the others return their default.
// Writers create the elements they need (SMStatus must exist) and never save; callers save.
//
// The attributes log-target (BundleSettings) and stable (Bundle) are internal: kept on disk, left
// out of every copy for the user or the host (saveTo and dumpRoot with false).
//
// libxml2 allocation failures throw VornException with code 272.
class BAXMLDoc : public UpdateLogSettings {
public:
    // Severity of a status code or a package result.
    enum c_Severity {
        cOther = 0,
        cUnknown = 1,
        cOK = 2,
        cNonCritical = 3,
        cCritical = 4,
        cNonRecoverable = 5
    };

    // A fresh log in memory, without a file name (save() fails on it).
    BAXMLDoc();
    // The name is made absolute. With bLoad the file is parsed; without, the object holds a fresh
    // log that save() writes to sFileName (call load() to read the file later).
    BAXMLDoc(const VornSupport::VornString& sFileName, bool bLoad);
    ~BAXMLDoc();
    BAXMLDoc(const BAXMLDoc&) = delete;
    BAXMLDoc& operator=(const BAXMLDoc&) = delete;

    // Replaces the document by a fresh log: root with dateTime, SMStatus result "0" text "Success".
    // With bUpdate also Validation and BundleSettings with reboot, force, ignore, clearpackage and
    // notify "false".
    void init(bool bUpdate);
    // The root's dateTime: current UTC time as YYYY-MM-DDThh:mm:ssZ.
    void setDocDateTime();

    // The log file the running package writes (not part of the XML).
    const VornSupport::VornString& xupLogFileName() const { return m_sXupLogFileName; }
    void xupLogFileName(const VornSupport::VornString& sName) { m_sXupLogFileName = sName; }

    // SMStatus result; propagates.
    int SMStatus() const;
    // Records nSMStatus: with reboot "true", 3073 becomes 3082 and 3074 becomes 3083; result, the
    // severity in state and status, and the message as text (none for 0). Throws the missing-element
    // VornException when there is no SMStatus element.
    void SMStatus(int nSMStatus);
    // The message of a status code: "" for 0, "Unknown status" for codes without one.
    static const char* SMStatusString(int nSMStatus);
    // The severity of a status code; cUnknown for codes without one.
    static c_Severity SMStatusSeverity(int nSMStatus);

    // False only while Bundle carries stable "false"; true when anything is absent.
    bool stable() const;
    // Progress value, 100 when there is no Progress element (an element without value propagates).
    int progressPercent() const;
    // rebootCount value, 0 when there is no rebootCount element (an element without the attribute
    // propagates).
    int rebootCount() const;
    // The machine's boot identifier recorded when the update last started a reboot (boot-id on
    // rebootCount); "" when none was recorded.
    VornSupport::VornString rebootBootId() const;

    // False: Bundle (with BundleSettings and UserInfo as needed) gets stable "false". True: the
    // attribute is removed when present; nothing is created.
    void stable(bool bValue);
    // Above 99 removes Progress. Otherwise creates it (value 0) when missing and stores n unless n
    // is smaller than the stored value: progress never goes backwards.
    void progressPercent(int n);
    // Above 99 removes rebootCount. Otherwise creates it when missing and stores n.
    void rebootCount(int n);
    // Records the boot identifier beside the reboot count (rebootCount is created with value 0
    // when missing).
    void rebootBootId(const VornSupport::VornString& sBootId);

    // What a verified manifest says (validate only): the SignedBundle element with the identity,
    // version and signer, the expiry and the version applied before when not empty. Replaces one
    // there already.
    struct SignedBundleFacts {
        VornSupport::VornString sIdentity;
        VornSupport::VornString sVersion;
        VornSupport::VornString sSigner;
        VornSupport::VornString sExpires;
        VornSupport::VornString sAppliedVersion;
    };
    void signedBundle(const SignedBundleFacts& oFacts);

    // Writes the log to sFileName atomically, without the internal attributes unless
    // bIncludeInternalAttributes. Returns 0, or -1 after logging why at level 2 when it could not be
    // written; the document in memory is never changed.
    [[nodiscard]] int saveTo(const VornSupport::VornString& sFileName, bool bIncludeInternalAttributes);
    // Writes the copy for the caller to logTarget(), when one is set, as saveTo(logTarget(), false).
    // The copy is a convenience: a failure is logged by saveTo and changes nothing else.
    void saveCallerCopy();
    // The root element serialised without XML declaration, indentation or added line breaks.
    VornSupport::VornString dumpRoot(bool bIncludeInternalAttributes) const;

    // End of an update. When the log has a file name: with update-id the log (stable and Progress
    // removed) is written to <update-id>.xml in its directory and then the file is deleted; without
    // update-id the file is deleted. Then removeTempFiles(). Every step is durable before the next,
    // so a crash leaves either the old file or the finished one, and the extraction directory goes
    // last. Returns false when <update-id>.xml could not be written: the file and the extraction
    // directory are then left as they were, for the caller to record the finished log under the
    // old name and then call removeTempFiles(). Failed writes and deletions are logged, not raised;
    // only a directory that cannot be resolved throws.
    [[nodiscard]] bool cleanup();
    // Deletes the extraction directory bundlePath() of an archive bundle (bundlePackage() not
    // empty). Failures are logged, not raised.
    void removeTempFiles();
    // The names the bundle is opened from: the bundle path, and "bundle.xml" / "<bundle path>/
    // relocation.xml" for an archive bundle, else bundleName() / relocationFile(). The relocation
    // name is empty when stat fails on it.
    void getBundleStartParameters(VornSupport::VornString& sBundlePath, VornSupport::VornString& sBundleName,
                                  VornSupport::VornString& sRelocName) const;

    // Forward to BAXMLPackageNode::createInProgressPackage, createMissingPackage and
    // createSkippedPackage with this document.
    BAXMLPackageNodeAutoPtr createPackage(const VornSupport::VornString& sReleaseID,
                                          const VornSupport::VornString& sPackage,
                                          const VornSupport::VornString& sCommandLine,
                                          const VornSupport::VornString& packageType,
                                          const VornSupport::VornString& pkgInstParms,
                                          baTristateBool pkgUpdateOnly);
    void createMissingPackage(const VornSupport::VornString& sReleaseID,
                              const VornSupport::VornString& sPackage,
                              const VornSupport::VornString& packageType,
                              const VornSupport::VornString& pkgInstParms, baTristateBool pkgUpdateOnly);
    void createSkippedPackage(const VornSupport::VornString& sReleaseID,
                              const VornSupport::VornString& sPackage,
                              const VornSupport::VornString& packageType,
                              const VornSupport::VornString& pkgInstParms, baTristateBool pkgUpdateOnly,
                              const VornSupport::VornString& reason);

private:
    VornSupport::VornString m_sXupLogFileName;
};
