#pragma once

#include <memory>

#include "functions/ExclusiveUpdateLock.h"
#include "platform/sys/ScopedFd.h"
#include "vornsupt/VornProperties.h"
#include "vornsupt/VornService.h"
#include "vornsupt/VornString.h"

class BAXMLDoc;

namespace VornSupport {
class VornLogging;
}

// The common base of the objects that carry out the update operations, one per call: turns the
// host's parameters into settings of the update log, sets up diagnostic logging, knows where
// update logs live, resolves the bundle's location (extracting a zipped bundle first), owns the
// exclusive-update lock and installs or removes the boot-time resume service.
//
// The diagnostic logger made from dbglevel/dbgtarget belongs to this object: when the object
// goes away the process-wide logger is the one that was current before (or the logger of another
// applicator that is still alive).
class BundleApplicatorBase : public VornSupport::VornService {
public:
    BundleApplicatorBase();
    ~BundleApplicatorBase() override;

    // /var/log/BAUpdate.xml: the log of the running or last update.
    static VornSupport::VornString defaultUpdateLogFileName();
    // Sets sFileName to /var/log/<sLogFilePrefixName>.xml and tells whether that file exists.
    // Always false for a prefix that is not a valid update id (isValidUpdateId) or BAUpdate.
    bool updateLogExists(const VornSupport::VornString& sLogFilePrefixName,
                         VornSupport::VornString& sFileName);
    bool defaultUpdateLogExists();

    // An update id names a file in /var/log and comes from a remote caller: it must be a plain file
    // name. False for "", ".", "..", text holding "/", "\", NUL or another control character, the
    // running log's own base name, and names too long for a file name with ".xml".
    static bool isValidUpdateId(const VornSupport::VornString& sUpdateId);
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

    // Makes the diagnostic logger from dbglevel/dbgtarget (or KIVO_LOGLEVEL/KIVO_LOGTARGET) and
    // installs it process-wide, unless the target selects none of file, console, OS log and
    // custom. Only the first call of an object makes a logger. The first call also writes a level-2
    // record for each parameter the function named by zetcmd does not read and each boolean
    // option that is neither "true" nor "false", with the name that was probably meant.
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
    // Releases the lock when this object holds it; otherwise nothing happens.
    void endExclusiveUpdate();
    bool holdsExclusiveUpdate() const { return m_oExUpdLock.held(); }

    // Writes and registers the boot-time resume script for the running program.
    void installService();
    // Unregisters and deletes the boot-time resume script when it exists.
    void removeService();
    // Replaces the start command line kept by the service part (the script does not use it).
    void setServiceParameters(const VornSupport::VornString& parmString);

    // Whether the resume that runs now is to remove the boot-time service when it finishes.
    bool removeServiceFlag() const { return m_bRemoveService; }
    void removeServiceFlag(bool bRemove) { m_bRemoveService = bRemove; }

protected:
    int startIt(const VornSupport::VornString& commandLine) override;
    int stopIt() override;

private:
    void installLogger(const VornSupport::VornProperties<VornSupport::VornString>& parameters);
    // Extracts bundlepackage into a fresh directory and returns the definition file it holds.
    VornSupport::VornString processBundlePackageParameters(
        const VornSupport::VornProperties<VornSupport::VornString>& parameters, BAXMLDoc& oDoc);
    // A fresh private directory under /var/tmp, held in m_oExtractionDirectory. Throws
    // VornException (code 0) naming sPackage when none can be made.
    VornSupport::VornString makeExtractionDirectory(const VornSupport::VornString& sPackage);
    // Resolves bundlepath, bundle and relocation into the document and returns the definition file.
    VornSupport::VornString processBundlePathParameters(
        const VornSupport::VornProperties<VornSupport::VornString>& parameters,
        const VornSupport::VornString& sBundlePath, BAXMLDoc& oDoc);

    std::unique_ptr<VornSupport::VornLogging> m_pLogger;
    bool m_bRemoveService;
    bool m_bParametersChecked;
    ExclusiveUpdateLock m_oExUpdLock;
    // The extraction directory made by processBundleParameters, held while this object lives.
    sys::ScopedFd m_oExtractionDirectory;
};
