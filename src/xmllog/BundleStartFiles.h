#pragma once

#include "vornsupt/VornString.h"

class BAXMLDoc;

// Where the bundle of an update lies, as its log records it: the names a resume opens it from.
class BundleStartFiles {
public:
    // The bundle path, and "bundle.xml" / "<bundle path>/relocation.xml" for an archive bundle,
    // else bundleName() / relocationFile(). The relocation name is empty when stat fails on it.
    // Propagates the exception of a log without bundle path.
    static void find(const BAXMLDoc& oDoc, VornSupport::VornString& sBundlePath,
                     VornSupport::VornString& sBundleName, VornSupport::VornString& sRelocName);
};
