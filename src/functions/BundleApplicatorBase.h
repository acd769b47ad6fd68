#pragma once

#include <chrono>
#include <memory>

#include "functions/BundleLocation.h"
#include "functions/DiagnosticLogging.h"
#include "functions/ExclusiveUpdateLock.h"
#include "vornsupt/VornProperties.h"
#include "vornsupt/VornService.h"
#include "vornsupt/VornString.h"

class BAXMLDoc;

// The common base of the objects that carry out the update operations, one per call. It turns the
// host's parameters into settings of the update log and gives the operations what one call holds:
// its diagnostic logger (DiagnosticLogging), the bundle's location (BundleLocation), the
// exclusive-update lock (ExclusiveUpdateLock) and the boot-time resume service (this object as a
// service, and ResumeServiceScript). Where update logs live is UpdateLogLocation.
//
// What the object holds is released when it goes away: the lock, the extraction directory, and
// the diagnostic logger (the process-wide logger is then the one that was current before, or the
// logger of another call that is still alive).
class BundleApplicatorBase : public VornSupport::VornService {
public:
    BundleApplicatorBase();
    ~BundleApplicatorBase() override;

    // /var/log/BAUpdate.xml: the log of the running or last update.
    static VornSupport::VornString defaultUpdateLogFileName();
    // Sets sFileName to /var/log/<sLogFilePrefixName>.xml and tells whether that file exists.
    // Always false for a prefix that is not a valid update id (UpdateLogLocation) or BAUpdate.
    bool updateLogExists(const VornSupport::VornString& sLogFilePrefixName,
                         VornSupport::VornString& sFileName);
    bool defaultUpdateLogExists();

    // Checks the updateid parameter when present. False, after a level-1 record naming the value,
    // when it is invalid; callers then answer 3079 without touching any file.
    bool checkUpdateIdParameter(const VornSupport::VornProperties<VornSupport::VornString>& parameters);

    // The copy for logtarget is written to exactly the path given, so a value that is not UTF-8 or
    // holds control characters (which the log could not keep as given) is refused. False, after a
    // level-1 record, for such a value; true when it is fine or absent. getLogTarget throws
    // VornException (code 3079) for such a value.
    bool checkLogTargetParameter(const VornSupport::VornProperties<VornSupport::VornString>& parameters);

    // Stores updateid in the document; false when there is none. Throws VornException (code
    // 3079) for an invalid one.
    bool getUpdateId(const VornSupport::VornProperties<VornSupport::VornString>& parameters, BAXMLDoc& oDoc);
    // The logtarget parameter made absolute; false (and sLogTarget empty) when there is none.
    // Throws VornException "getAbsolutePath: Invalid path" when its directory does not exist.
    bool getLogTarget(const VornSupport::VornProperties<VornSupport::VornString>& parameters,
                      VornSupport::VornString& sLogTarget);
    // The same, stored in the document as its log target.
    bool getLogTarget(const VornSupport::VornProperties<VornSupport::VornString>& parameters, BAXMLDoc& oDoc);

    // DiagnosticLogging::setup for this object's logger.
    void setupLogging(const VornSupport::VornProperties<VornSupport::VornString>& parameters);
    // setupLogging, getUpdateId and getLogTarget.
    void processBaseParameters(const VornSupport::VornProperties<VornSupport::VornString>& parameters,
                               BAXMLDoc& oDoc);
    // processBaseParameters, then the bundle location (a directory with bundle and relocation, or
    // a zip archive that is extracted into a fresh directory under /var/tmp) and zetusrinfo into
    // the document. Throws VornPropertyNotFound for a missing bundlepackage, bundle or zetusrinfo,
    // VornException (code 0) for an unresolvable path or a failed extraction, and VornException
    // (code 3081) when the definition file does not exist.
    void processBundleParameters(const VornSupport::VornProperties<VornSupport::VornString>& parameters,
                                 BAXMLDoc& oDoc);

    // "/var/lock/kivo.tmp".
    static VornSupport::VornString exclusiveUpdateFileName();
    // Takes the exclusive-update lock without waiting; true when this object holds it now.
    bool startExclusiveUpdate();
    // As startExclusiveUpdate(), for a call that only looks or tidies up (progress, clean) and lets
    // the lock go again soon.
    bool startShortExclusiveCall();
    // As startExclusiveUpdate(), but waits up to nLimit while such a short call holds the lock.
    bool startExclusiveUpdateAfterShortCalls(std::chrono::milliseconds nLimit);
    // Releases the lock when this object holds it; otherwise nothing happens.
    void endExclusiveUpdate();
    bool holdsExclusiveUpdate() const { return m_oExUpdLock.held(); }

    // Writes and registers the boot-time resume script for the running program.
    void installService();
    // Unregisters and deletes the boot-time resume script when it exists.
    void removeService();
    // UpdateLeftovers::remove, with this object's lock and service; nothing happens unless this
    // object holds the lock.
    void removeLeftovers();
    // Replaces the start command line kept by the service part (the script does not use it).
    void setServiceParameters(const VornSupport::VornString& parmString);

    // Whether the resume that runs now is to remove the boot-time service when it finishes.
    bool removeServiceFlag() const { return m_bRemoveService; }
    void removeServiceFlag(bool bRemove) { m_bRemoveService = bRemove; }

protected:
    int startIt(const VornSupport::VornString& commandLine) override;
    int stopIt() override;

private:
    bool m_bRemoveService;
    ExclusiveUpdateLock m_oExUpdLock;
    BundleLocation m_oBundleLocation;
    // Declared last, so that it goes first, as the logger always went before the lock was released.
    DiagnosticLogging m_oLogging;
};
