#include "xmllog/AtomicXMLSave.h"

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <string>

#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/Paths.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/LongTextOutput.h"

using namespace VornSupport;

namespace {

// Output sink for libxml2. A failed write is remembered here and reported as written, so that libxml2
// does not print its own I/O error; the caller checks nErrno afterwards. With pText, what libxml2
// writes is gathered there instead, for long texts to be written out in it.
struct FileSink {
    int hFile;
    int nErrno;
    std::string* pText;

    bool write(const char* pBuffer, size_t nLength) {
        if (nErrno == 0 && !sys::writeAll(hFile, pBuffer, nLength)) nErrno = errno;
        return nErrno == 0;
    }
};

int writeToSink(void* pContext, const char* pBuffer, int nLength) {
    auto* pSink = static_cast<FileSink*>(pContext);
    if (pSink->pText != nullptr) {
        pSink->pText->append(pBuffer, static_cast<size_t>(nLength));
    } else {
        pSink->write(pBuffer, static_cast<size_t>(nLength));
    }
    return nLength;
}

// Writes oDoc to oFile (libxml2 closes pEncoder with its output buffer), its long texts escaped
// here; false after logging why.
bool writeDocument(sys::AtomicFileWriter& oFile, xmlDocPtr oDoc, xmlCharEncodingHandlerPtr pEncoder,
                   const LongTextStandIns& oLongTexts, const VornString& sFileName) {
    std::string sText;
    FileSink oSink{oFile.fd(), 0, oLongTexts.empty() ? nullptr : &sText};
    xmlOutputBufferPtr pOutput = xmlOutputBufferCreateIO(writeToSink, nullptr, &oSink, pEncoder);
    if (pOutput == nullptr) {
        VLOG(1) << "saveXMLDocAtomically: could not create an output buffer for |" << sFileName << "|";
        if (pEncoder != nullptr) xmlCharEncCloseFunc(pEncoder);
        return false;
    }
    // Closes pOutput in every case.
    const int nWritten = xmlSaveFormatFileTo(pOutput, oDoc, reinterpret_cast<const char*>(oDoc->encoding), 0);
    if (nWritten >= 0 && oSink.pText != nullptr) {
        oSink.pText = nullptr;
        oLongTexts.write(sText,
                         [&](const char* pBytes, size_t nLength) { return oSink.write(pBytes, nLength); });
    }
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
    // Long texts of a document written without encoding are escaped here.
    LongTextStandIns oLongTexts(oDoc, TextEscaping::eAsciiReferences);
    if (pszEncoding == nullptr && oDoc->type == XML_DOCUMENT_NODE)
        oLongTexts.standIn(xmlDocGetRootElement(oDoc));
    bool bEncoderOwned = true;
    const bool bSaved = replaceFileAtomically(sFileName, [&](sys::AtomicFileWriter& oFile) {
        bEncoderOwned = false;
        return writeDocument(oFile, oDoc, pEncoder, oLongTexts, sFileName);
    });
    if (bEncoderOwned && pEncoder != nullptr) xmlCharEncCloseFunc(pEncoder);
    return bSaved;
}
