#include "xmllog/ExtractionDirectory.h"

#include <cstdlib>
#include <memory>

#include "vornsupt/VornException.h"
#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

void ExtractionDirectory::remove(const BAXMLDoc& oDoc) {
    if (oDoc.bundlePackage().empty()) {
        VLOG(4) << "BAXMLDoc::removeTempFiles: no temporary bundle package directory to remove";
        return;
    }
    VornString sPath;
    try {
        sPath = oDoc.bundlePath();
        // Only an absolute extraction directory is removed, never the root or the working directory.
        const std::unique_ptr<char, FreeDeleter> pResolved(::realpath(sPath.c_str(), nullptr));
        if (sPath.empty() || sPath[0] != '/' ||
            (pResolved != nullptr && VornString(pResolved.get()) == "/")) {
            throw VornException("BAXMLDoc::removeTempFiles: not an extraction directory: " + sPath, 0);
        }
        VornRemoveDirectory(sPath, true);
        VLOG(4) << "BAXMLDoc::removeTempFiles: Bundle package directory deleted: |" << sPath << "|";
    } catch (const VornException& oError) {
        VLOG(1) << "BAXMLDoc::removeTempFiles: Bundle package directory could not be deleted: |" << sPath
                << "| " << oError.message();
    }
}
