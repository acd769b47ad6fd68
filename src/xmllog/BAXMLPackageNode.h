#pragma once

#include <libxml/tree.h>

#include <memory>

#include "vornsupt/VornString.h"
#include "xmllog/baTristateBool.h"

class BAXMLDoc;
class BAXMLPackageNode;

using BAXMLPackageNodeAutoPtr = std::unique_ptr<BAXMLPackageNode>;

// Marks an integer (an operating-system error code, a result code) as not set.
constexpr int kIntNotSet = -31415;

// One Package element of the update log: how a package attempted, found missing or skipped ended,
// and the text its installer logged.
//
// The element belongs to the document: destroying this object leaves it in place. Status is the
// first child of Package and ExeCmd the second; any number of PkgLog follow. No operation saves
// the log; the caller does.
//
// Allocation failures of libxml2 throw VornException with code 272; a partly built element is
// freed first.
class BAXMLPackageNode {
public:
    // Wraps an existing Package element of oDoc; nothing is written.
    BAXMLPackageNode(BAXMLDoc& oDoc, xmlNodePtr oNode);
    BAXMLPackageNode(const BAXMLPackageNode&) = delete;
    BAXMLPackageNode& operator=(const BAXMLPackageNode&) = delete;

    // Appends a Package element with Status state "in-progress" and ExeCmd sCommandLine to the
    // root of oDoc and returns its wrapper. releaseID, packageType and installparams are written
    // only when not empty, updateonly only when specified, path always. Throws the missing-element
    // VornException when oDoc has no root BundleLog.
    static BAXMLPackageNodeAutoPtr createInProgressPackage(
        BAXMLDoc& oDoc, const VornSupport::VornString& sReleaseID, const VornSupport::VornString& sPackage,
        const VornSupport::VornString& sCommandLine, const VornSupport::VornString& packageType,
        const VornSupport::VornString& pkgInstParms, baTristateBool pkgUpdateOnly);
    // As above with an empty command line, then state "missing".
    static void createMissingPackage(BAXMLDoc& oDoc, const VornSupport::VornString& sReleaseID,
                                     const VornSupport::VornString& sPackage,
                                     const VornSupport::VornString& packageType,
                                     const VornSupport::VornString& pkgInstParms,
                                     baTristateBool pkgUpdateOnly);
    // As above with the package path as command line, then state "skipped", status and code 3, and
    // a PkgLog holding reason with code 3.
    static void createSkippedPackage(BAXMLDoc& oDoc, const VornSupport::VornString& sReleaseID,
                                     const VornSupport::VornString& sPackage,
                                     const VornSupport::VornString& packageType,
                                     const VornSupport::VornString& pkgInstParms,
                                     baTristateBool pkgUpdateOnly, const VornSupport::VornString& reason);

    // Makes the entry of a run that was interrupted the entry of the run that starts now: Status
    // state "in-progress" without code or status, ExeCmd sCommandLine. PkgLog elements of the
    // interrupted run stay as notes.
    void restartInProgress(const VornSupport::VornString& sCommandLine);
    // Status state "missing".
    void setMissing();
    // Status status: the severity of the package result code (0, 3, 5 OK; 1, -1 non-recoverable;
    // 2, 7, 15, 21, 22, 23, 127 non-critical; 4 non-critical when the log's autoReboot() is true,
    // else critical, and the missing-element exception when the log has no reboot setting; any
    // other value unknown).
    void setStatus(int nResultCode);
    // Status state "complete" and code nResultCode, then setStatus and setPackageLog.
    void setComplete(int nResultCode, const VornSupport::VornString& sXupLogName,
                     const VornSupport::VornString& sPrependMessage, int nOsErrorCode = kIntNotSet);
    // Appends a PkgLog with sPrependMessage and the captured text of the log file sXupLogName
    // (either may be empty), code nResultCode and, unless nOsErrorCode is kIntNotSet, osErrCode.
    // Nothing is appended when the text is empty. The log file is read as UTF-16LE when it starts
    // with the mark FF FE, else in the default locale's encoding; invalid sequences and unpaired
    // surrogates become U+FFFD. The banner lines "=== Logging started: " and "=== Logging
    // stopped: " are blanked, blanks trimmed from both ends, and control characters other than tab
    // and line feed become blanks. A file that cannot be opened (or is not a regular file) is not
    // an error: its message takes the place of the text.
    void setPackageLog(int nResultCode, const VornSupport::VornString& sXupLogName,
                       const VornSupport::VornString& sPrependMessage, int nOsErrorCode = kIntNotSet);

    // The wrapped Package element.
    xmlNodePtr node() const { return m_oNode; }

    // UTF-8 of source through the host library. Code points that are not characters become U+FFFD.
    // Throws VornException (code 0) when the host library reports a failure.
    static VornSupport::VornString ConvertWideToUtf8(const VornSupport::VornUString& source);

private:
    BAXMLPackageNode(BAXMLDoc& oDoc, const VornSupport::VornString& sReleaseID,
                     const VornSupport::VornString& sPackage, const VornSupport::VornString& sCommandLine,
                     const VornSupport::VornString& packageType, const VornSupport::VornString& pkgInstParms,
                     baTristateBool pkgUpdateOnly);

    xmlNodePtr statusNode() const;

    BAXMLDoc& m_oDoc;
    xmlNodePtr m_oNode;
};

// Tab, line feed and bytes from 32 up stay; every other byte below 32 becomes a blank.
char replaceControlCharSet(char c);
