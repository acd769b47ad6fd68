#pragma once

#include <libxml/tree.h>

#include <memory>

#include "package/ResumeRules.h"
#include "platform/sys/ScopedFd.h"
#include "vornsupt/VornString.h"
#include "xmllog/baTristateBool.h"

class BAXMLDoc;
class BAXMLPackageNode;
using BAXMLPackageNodeAutoPtr = std::unique_ptr<BAXMLPackageNode>;

// One package of a bundle: its identity (release identifier, absolute path, type, install
// parameters, update-only flag), its progress and its result.
//
// execute() runs the package through a fixed state machine. Every step is recorded in the
// package's Package entry of the update log and the log is saved before the next step, so a later
// call (after a reboot, or a progress query) sees the current state. A package refers to the log
// document but does not own it; the document must outlive the package.
//
// Package result codes (getStatus): 0 success, 1 failure, 2 reboot required, 3 skipped, 4 run again
// after reboot, 6 and 7 RPM installed / signature not verified, 15 power cycle required, 21 to 23
// not applied, -1 killed, without status or not started.
class BundlePackage {
public:
    enum tPackageState { eNotStarted = 0, eComplete = 1, eInProgress = 2, eMissing = 3, eSkipped = 4 };

    // A package not started yet.
    BundlePackage(BAXMLDoc& oXmlDoc, const VornSupport::VornString& sReleaseID,
                  const VornSupport::VornString& sPackageAbsFileName,
                  const VornSupport::VornString& packageType, const VornSupport::VornString& pkgInstParms,
                  baTristateBool pkgUpdateOnly);
    // A package rebuilt from its Package element (resumed update). releaseID, packageType,
    // installparams and updateonly may be absent; a missing path, Status state or, for a complete
    // entry, Status code throws the VornException of the document access.
    BundlePackage(BAXMLDoc& oXmlDoc, xmlNodePtr oPackageNode);
    // Copies everything but the texts of the last run (command line, error message).
    BundlePackage(const BundlePackage& source);
    BundlePackage& operator=(const BundlePackage&) = delete;
    virtual ~BundlePackage();

    // 0 when the package file exists; otherwise appends a missing entry (not saved) and returns 3075.
    virtual int validate();
    // Runs the package unless it is already complete, missing or skipped, and returns its status
    // code (0 or a code of SMStatusCodes.h). bAlreadyCompleted is true when the package was not run
    // in this call for that reason. A package file found missing at run time throws VornException
    // 3075 unless the log's ignore setting is on (then 0). Exceptions of the log document pass
    // through; the entry keeps what was saved last.
    virtual int execute(bool& bAlreadyCompleted);
    virtual tPackageState getState() const;
    virtual int getStatus() const;
    virtual const VornSupport::VornString& getReleaseID() const;
    virtual const VornSupport::VornString& getPackageAbsFileName() const;
    virtual bool operator<(const BundlePackage& other) const;

    // From now on the package is run from sFile, a verified private copy of its file, instead of
    // its own path; the log keeps naming its own path.
    void runFrom(const VornSupport::VornString& sFile) { m_sRunFileName = sFile; }
    // The package file may not be run (sReason says why, for example that it lies outside the
    // bundle): validate() and the run treat it as missing.
    void refuseFile(const VornSupport::VornString& sReason) { m_sFileRefusal = sReason; }

    // eNotSpecified for "", eTrue for "true" in any capitalisation, eFalse for anything else.
    static baTristateBool StringToTristateBool(const VornSupport::VornString& sText);

protected:
    // The file that is run: the verified copy given to runFrom, else the package's own path.
    const VornSupport::VornString& runFileName() const {
        return m_sRunFileName.empty() ? m_sPackageAbsFileName : m_sRunFileName;
    }
    // True when the log requires signed bundles and no verified copy was given: the package's own
    // file was never checked (it was missing then), so it must not run; it counts as missing.
    bool lacksVerifiedCopy() const;
    // Opens the file that is run (runFileName(), its links resolved, never following a link put in
    // its place) into m_oRunFile. False, after a level-1 record, when the package was refused or the
    // file is not a regular file; such a package counts as missing.
    bool openRunFile();
    // Runs the package; false means the package file is missing.
    virtual bool executeImpl() = 0;
    // Fills m_commandLine (and what the subclass needs) before the in-progress entry is made.
    virtual void buildCommandLine() = 0;
    virtual bool shouldBeSkipped();
    virtual bool isCompletedOnReboot() const;
    // Turns the program's outcome into m_nStatus.
    virtual void performReturnMapping();
    // Whether the package log file is captured into the entry.
    virtual bool shouldUseOutputLog() const;
    virtual int mapXupErrorToSmStatusRC() const;
    virtual void logMissingPkgMsg() const;

    // Notes that the program of sCmdLine could not be started (nErrno not 0): the errno becomes the
    // entry's operating-system error code and its description goes into the captured text.
    void recordStartFailure(const VornSupport::VornString& sCmdLine, int nErrno);
    // The text put in front of the captured log: m_errorMessage, then the start failure, if any.
    VornSupport::VornString packageLogPrefix() const;
    // The errno of a start failure, else nFallback.
    int osErrorCode(int nFallback) const;
    // Removes the package log file of this update, if it has one.
    void deletePackageLog() const;
    // Records the package missing on oNode and saves. Unless the log's ignore setting is on, logs
    // sException + ", generating exception" at nLevel and throws VornException(sException, 3075).
    void recordMissingAtRunTime(BAXMLPackageNode& oNode, const VornSupport::VornString& sException,
                                int nLevel);
    // Saves the log after a step of the run; a failed save does not stop the run.
    void saveProgress();
    // The entry of the run that starts now, saved: the entry of an interrupted run of this package
    // is taken over (one entry per package), otherwise a new in-progress entry is appended.
    BAXMLPackageNodeAutoPtr startEntry(const VornSupport::VornString& sCommandLine);
    // The resume handling of the installer packages, logged under sClass: true when the package is
    // to run now; otherwise execute returns rc. A complete entry with result 2 is marked done with
    // result 0 (saved); 4 runs again; 1 returns 3072. A skipped entry returns 3087 when
    // bSkippedIsKnown, else it is an invalid code path (rc 0).
    bool resumeInstallerEntry(const VornSupport::VornString& sClass, bool bSkippedIsKnown,
                              bool& bAlreadyCompleted, int& rc);
    // A resume of an entry the log holds, logged under sClass: an interrupted run starts again
    // (state not started, result 0); a complete entry is handled by eStep, the step its package
    // kind's table gives for m_nStatus (ResumeRules.h). Returns the status to report when the
    // package does not run again.
    int resumeStoredEntry(const VornSupport::VornString& sClass, ResumeStep eStep);

    BAXMLDoc& m_oDoc;
    xmlNodePtr m_oPackageNode;
    VornSupport::VornString m_sReleaseID;
    VornSupport::VornString m_sPackageAbsFileName;
    tPackageState m_eState;
    int m_nStatus;
    int m_sortWeight;
    VornSupport::VornString m_commandLine;
    VornSupport::VornString m_errorMessage;
    int m_commandReturnCode;
    bool m_rebootWasRequired;
    VornSupport::VornString m_packageType;
    VornSupport::VornString m_pkgInstParms;
    baTristateBool m_pkgUpdateOnly;
    // errno of the program that could not be started in this run, 0 when none.
    int m_nStartErrno;
    VornSupport::VornString m_sStartFailure;
    // The log entry this package was rebuilt from says a run was under way when the update stopped.
    bool m_bResumedInProgress = false;
    // Why the package file may not be run; empty when it may.
    VornSupport::VornString m_sFileRefusal;
    // The file run, opened by openRunFile and kept open for the run.
    sys::ScopedFd m_oRunFile;

private:
    // A package the subclass wants skipped gets a finished skipped entry (saved).
    void recordSkipped();
    // Runs a package that is to run now and completes its entry (saved); returns the status of
    // its result, or rc when the package file is missing at run time.
    int runAndRecord(int rc);

    VornSupport::VornString m_sRunFileName;

    int returnCodeForStatus() const;
};
