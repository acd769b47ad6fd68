#include "xmllog/BundleStartFiles.h"

#include <sys/stat.h>

#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"

using namespace VornSupport;

void BundleStartFiles::find(const BAXMLDoc& oDoc, VornString& sBundlePath, VornString& sBundleName,
                            VornString& sRelocName) {
    sBundlePath = oDoc.bundlePath();
    if (BAAnyXMLDoc::findFirstNode(oDoc.document(), UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH) !=
        nullptr) {
        // The relocation file of an archive bundle lies in its extraction directory; a bare name
        // would be looked up in the host's working directory instead.
        sBundleName = "bundle.xml";
        sRelocName = sBundlePath;
        if (sRelocName.empty() || (sRelocName.back() != '/' && sRelocName.back() != '\\')) sRelocName += '/';
        sRelocName += "relocation.xml";
    } else {
        sBundleName = oDoc.bundleName();
        sRelocName = oDoc.relocationFile();
    }
    struct stat oStat {};
    if (!sRelocName.empty() && ::stat(sRelocName.c_str(), &oStat) != 0) {
        VLOG(9) << "BAXMLDoc::getBundleStartParameters: relocation file not found, using no relocation file";
        sRelocName.clear();
    }
}
