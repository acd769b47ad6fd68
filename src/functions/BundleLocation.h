#pragma once

#include "sys/ScopedFd.h"
#include "vornsupt/VornProperties.h"
#include "vornsupt/VornString.h"

class BAXMLDoc;

// Where the bundle of an update lies, written into the update log's settings: a bundle directory
// (bundlepath) with its definition (bundle) and relocation file, or a zip archive (bundlepackage)
// extracted into a fresh private directory under /var/tmp. That directory is held while this
// object lives, so that no other call takes it for a leftover (UpdateLeftovers).
class BundleLocation {
public:
    BundleLocation() = default;
    BundleLocation(const BundleLocation&) = delete;
    BundleLocation& operator=(const BundleLocation&) = delete;

    // Resolves the location into oDoc and returns the definition file, which need not exist. Throws
    // VornPropertyNotFound for a missing bundlepackage or bundle, VornException (code 0) for an
    // unresolvable path or a failed extraction, and VornException (code 3081) for a definition
    // that lies outside the bundle directory.
    VornSupport::VornString resolve(const VornSupport::VornProperties<VornSupport::VornString>& parameters,
                                    BAXMLDoc& oDoc);

private:
    // Extracts bundlepackage into a fresh directory and returns the definition file it holds.
    VornSupport::VornString fromPackage(
        const VornSupport::VornProperties<VornSupport::VornString>& parameters, BAXMLDoc& oDoc);
    // A fresh private directory under /var/tmp, held in m_oExtractionDirectory. Throws
    // VornException (code 0) naming sPackage when none can be made.
    VornSupport::VornString makeExtractionDirectory(const VornSupport::VornString& sPackage);
    // Resolves bundlepath, bundle and relocation into the document and returns the definition file.
    VornSupport::VornString fromDirectory(
        const VornSupport::VornProperties<VornSupport::VornString>& parameters,
        const VornSupport::VornString& sBundlePath, BAXMLDoc& oDoc);

    // The extraction directory made by resolve(), held while this object lives.
    sys::ScopedFd m_oExtractionDirectory;
};
