#pragma once

#include <libxml/tree.h>

#include <memory>

#include "sys/ScopedFd.h"
#include "vocabulary/PackageKinds.h"
#include "vornsupt/VornString.h"
#include "xmllog/baTristateBool.h"

class BAXMLDoc;
class BAXMLPackageNode;
struct PackageKindRules;
using BAXMLPackageNodeAutoPtr = std::unique_ptr<BAXMLPackageNode>;

// One package of a bundle: its identity (release identifier, absolute path, type, install
// parameters, update-only flag), its progress and its result.
//
// execute() runs the package through one state machine for every kind: a log entry from before a
// reboot is handled by its kind's resume rules (PackageKinds.h), then a package that is to run
// gets its entry and the kind's run() hook does the rest. Every step is recorded in the package's
// Package entry of the update log and the log is saved before the next step, so a later call
// (after a reboot, or a progress query) sees the current state. A package refers to the log
// document but does not own it; the document must outlive the package.
//
// Package result codes (getStatus) are those of vocabulary/PackageResults.h; the status execute()
// reports for one is packageResultStatus() of the kind.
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

    // The kind of package this is.
    virtual PackageKind kind() const = 0;

    // 0 when the package file exists; otherwise appends a missing entry (not saved) and returns 3075.
    virtual int validate();
    // Runs the package unless it is already complete, missing or skipped, and returns its status
    // code (0 or a code of vocabulary/StatusCodes.h). bAlreadyCompleted is true when the package was not run
    // in this call for that reason. A resumed skipped entry returns 3087 for the kinds that know
    // skipping (PackageKindRules::bSkipsPackages), else it is logged as an invalid code path and
    // returns 0. A package file found missing at run time throws VornException 3075 unless the
    // log's ignore setting is on (then 0). Exceptions of the log document pass through; the entry
    // keeps what was saved last.
    int execute(bool& bAlreadyCompleted);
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
    // The file was just seen as a regular file (not a link) by whoever made the package: validate()
    // needs not look at it again.
    void fileSeenRegular() { m_bSeenRegular = true; }

    // eNotSpecified for "", eTrue for "true" in any capitalisation, eFalse for anything else.
    static baTristateBool StringToTristateBool(const VornSupport::VornString& sText);

protected:
    // How the run of a package ended.
    struct RunOutcome {
        enum Ending {
            eRan,      // the package ran: m_nStatus holds its result
            eMissing,  // the package file is missing or could not be run: the entry says missing
            eSkipped,  // the package is not for this system: it gets a skipped entry, nothing ran
        };
        Ending eEnding = eRan;
        // The file captured as the entry's package log; "" for none.
        VornSupport::VornString sLogFile;
        // The entry's operating-system error code when no program failed to start (kIntNotSet
        // for none).
        int nOsErrorCode;

        static RunOutcome ran(const VornSupport::VornString& sLog, int nOsError) {
            return {eRan, sLog, nOsError};
        }
        static RunOutcome missing() { return {eMissing, VornSupport::VornString(), 0}; }
        static RunOutcome skipped() { return {eSkipped, VornSupport::VornString(), 0}; }
    };

    // The one hook of a kind: runs the package that is to run now. It calls beginEntry() once its
    // command line is known and before anything runs (a hook that throws before that leaves no
    // entry; a skipped package never calls it), records a program that could not be started with
    // recordStartFailure, and for a package that ran sets m_nStatus to its result code. The base
    // completes the entry from the outcome and saves.
    virtual RunOutcome run() = 0;

    // The entry of the run that starts now, saved: the entry of an interrupted run of this package
    // or of the run before the reboot it asked for is taken over (one entry per package), otherwise
    // a new in-progress entry with sCommandLine is appended.
    void beginEntry(const VornSupport::VornString& sCommandLine);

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

    // Notes that the program of sCmdLine could not be started (nErrno not 0): the errno becomes the
    // entry's operating-system error code and its description goes into the captured text.
    void recordStartFailure(const VornSupport::VornString& sCmdLine, int nErrno);
    // The errno of a start failure, else nFallback.
    int osErrorCode(int nFallback) const;
    // Removes the package log file of this update, if it has one.
    void deletePackageLog() const;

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
    // The file run, opened by openRunFile and kept open until run() returns.
    sys::ScopedFd m_oRunFile;

private:
    // A resume of an entry the log holds: an interrupted run starts again (state not started,
    // result 0); a complete entry is handled by the step its kind's rules give for m_nStatus.
    // Returns the status to report when the package does not run again.
    int resumeStoredEntry(const PackageKindRules& oKind);
    // A package the hook wants skipped gets a finished skipped entry (saved).
    void recordSkipped();
    // Runs a package that is to run now and completes its entry (saved); returns the status of
    // its result, or 0 when the package file is missing at run time and the log's ignore setting
    // is on. A package the hook skips sets bAlreadyCompleted and returns 3087.
    int runAndRecord(const PackageKindRules& oKind, bool& bAlreadyCompleted);
    // Records the package missing and saves. Unless the log's ignore setting is on, logs the
    // kind's text + ", generating exception" and throws VornException(text, 3075).
    void recordMissingAtRunTime(const PackageKindRules& oKind);
    // Records the finished run in the entry and saves.
    void recordRan(const RunOutcome& oOutcome);
    // The text put in front of the captured log: m_errorMessage, then the start failure, if any.
    VornSupport::VornString packageLogPrefix() const;
    // Saves the log after a step of the run; a failed save does not stop the run.
    void saveProgress();

    VornSupport::VornString m_sRunFileName;
    bool m_bSeenRegular = false;
    // The entry of the run under way.
    BAXMLPackageNodeAutoPtr m_pRunEntry;
};
