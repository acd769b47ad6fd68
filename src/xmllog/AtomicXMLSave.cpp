#include "xmllog/AtomicXMLSave.h"

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <cerrno>

#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

// Output sink for libxml2. A failed write is remembered here and reported as written, so that libxml2
// does not print its own I/O error; the caller checks nErrno afterwards.
struct FileSink {
    int hFile;
    int nErrno;
};

int writeToSink(void* pContext, const char* pBuffer, int nLength) {
    auto* pSink = static_cast<FileSink*>(pContext);
    if (pSink->nErrno == 0 && !sys::writeAll(pSink->hFile, pBuffer, static_cast<size_t>(nLength))) {
        pSink->nErrno = errno;
    }
    return nLength;
}

// The new file keeps the permissions and owner of the file it replaces; failing that is no reason
// to give up the save.
void logAttributesNotKept(const sys::AtomicFileWriter& oFile) {
    if (oFile.ownerErrno() != 0) {
        VLOG(4) << "saveXMLDocAtomically: owner of |" << oFile.target() << "| not kept, "
                << sys::errnoMessage(oFile.ownerErrno());
    }
    if (oFile.modeErrno() != 0) {
        VLOG(4) << "saveXMLDocAtomically: mode of |" << oFile.target() << "| not kept, "
                << sys::errnoMessage(oFile.modeErrno());
    }
}

}  // namespace

bool replaceFileAtomically(const VornString& sFileName,
                           const std::function<bool(sys::AtomicFileWriter&)>& fWrite) {
    sys::AtomicFileWriter oFile(sFileName);
    if (!oFile.open()) {
        VLOG(1) << "saveXMLDocAtomically: could not create a temporary file for |" << sFileName << "|, "
                << sys::errnoMessage(oFile.error());
        return false;
    }
    logAttributesNotKept(oFile);
    if (!fWrite(oFile)) return false;
    if (!oFile.commit()) {
        if (oFile.failedStep() == sys::AtomicFileWriter::Step::eFlush) {
            VLOG(1) << "saveXMLDocAtomically: could not flush |" << oFile.temporaryPath() << "|, "
                    << sys::errnoMessage(oFile.error());
        } else {
            VLOG(1) << "saveXMLDocAtomically: could not rename |" << oFile.temporaryPath() << "| to |"
                    << sFileName << "|, " << sys::errnoMessage(oFile.error());
        }
        return false;
    }
    if (oFile.directoryErrno() != 0) {
        // The rename has happened; only its durability across a power loss is in doubt.
        VLOG(2) << "saveXMLDocAtomically: could not flush directory |" << sys::parentDirectory(sFileName)
                << "|, " << sys::errnoMessage(oFile.directoryErrno());
    }
    return true;
}

bool saveXMLDocAtomically(xmlDocPtr oDoc, const VornString& sFileName) {
    if (oDoc == nullptr) {
        VLOG(1) << "saveXMLDocAtomically: no document to write to |" << sFileName << "|";
        return false;
    }
    if (sFileName.empty()) {
        VLOG(1) << "saveXMLDocAtomically: no file name";
        return false;
    }
    xmlCharEncodingHandlerPtr pEncoder = nullptr;
    const char* pszEncoding = reinterpret_cast<const char*>(oDoc->encoding);
    if (pszEncoding != nullptr) {
        pEncoder = xmlFindCharEncodingHandler(pszEncoding);
        if (pEncoder == nullptr) {
            VLOG(1) << "saveXMLDocAtomically: no encoder for |" << pszEncoding << "|";
            return false;
        }
    }
    bool bEncoderOwned = true;
    const bool bSaved = replaceFileAtomically(sFileName, [&](sys::AtomicFileWriter& oFile) {
        FileSink oSink{oFile.fd(), 0};
        bEncoderOwned = false;
        xmlOutputBufferPtr pOutput = xmlOutputBufferCreateIO(writeToSink, nullptr, &oSink, pEncoder);
        if (pOutput == nullptr) {
            VLOG(1) << "saveXMLDocAtomically: could not create an output buffer for |" << sFileName << "|";
            if (pEncoder != nullptr) xmlCharEncCloseFunc(pEncoder);
            return false;
        }
        // Closes pOutput in every case.
        const int nWritten = xmlSaveFormatFileTo(pOutput, oDoc, pszEncoding, 0);
        if (oSink.nErrno != 0) {
            VLOG(1) << "saveXMLDocAtomically: could not write |" << oFile.temporaryPath() << "|, "
                    << sys::errnoMessage(oSink.nErrno);
            return false;
        }
        if (nWritten < 0) {
            VLOG(1) << "saveXMLDocAtomically: could not serialise the document for |" << sFileName << "|";
            return false;
        }
        return true;
    });
    if (bEncoderOwned && pEncoder != nullptr) xmlCharEncCloseFunc(pEncoder);
    return bSaved;
}
