// The input as the log file a package's installer wrote: whatever its bytes, the text captured
// into the update log must leave a document that serialises to well-formed XML.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzTempDir.h"
#include "vornsupt/VornString.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const FuzzTempDir oDir;
    const std::string sLogFile = oDir.write("package.log", pData, nSize);

    BAXMLDoc oLog;
    oLog.init(true);
    const BAXMLPackageNodeAutoPtr pPackage =
        oLog.createPackage("FUZZ001", "package.BIN", "./package.BIN -q", "LLXP", "", eNotSpecified);
    pPackage->setComplete(nSize % 5, sLogFile, "Installer said:", 2);
    pPackage->setPackageLog(0, sLogFile, "");

    const VornSupport::VornString sXml = oLog.dumpRoot(false);
    xmlDocPtr pReparsed = xmlReadMemory(sXml.data(), static_cast<int>(sXml.size()), "dump.xml", nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (pReparsed == nullptr) {
        std::fprintf(stderr, "dumpRoot(false) is not well-formed XML:\n%s\n", sXml.c_str());
        std::abort();
    }
    xmlFreeDoc(pReparsed);
    return 0;
}
