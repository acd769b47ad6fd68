/*
 * Adds Package elements to the update log, moves them through their states and stores the text of
 * a package's log file in them. setComplete() writes state, code and severity to Status and then
 * calls setPackageLog(), which decodes the file to UTF-8, removes the banners, trims and cleans
 * the text and appends it as a PkgLog child. New elements are built detached and attached when
 * complete, so an exception leaves no half-built element in the tree. The object borrows both the
 * document and its node, so both must outlive it, and the changes stay in memory until the caller
 * saves.
 */
#include "xmllog/BAXMLPackageNode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <locale>

#include "sys/FileIO.h"
#include "sys/LargeBuffers.h"
#include "sys/ScopedFd.h"
#include "sys/Utf8.h"
#include "vocabulary/LogNames.h"
#include "vocabulary/PackageResults.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornStringUtilities.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/XMLAllocationFailure.h"
#include "xmllog/XMLSaveCache.h"
#include "xmllog/XMLText.h"
#include "xmllog/xmlTypeAutoPtr.h"
#include "zetcs/zetcs.h"

using namespace VornSupport;

namespace {

// Any size works; larger blocks only mean fewer system calls.
const size_t kBlockSize = 64 * 1024;

using Codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// The open log file of a package; closed on every path.
class PackageLogFile {
public:
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The type is checked on the open descriptor, so the check
    // applies to the very file that is read.
    explicit PackageLogFile(const VornString& sFileName)
        : m_oFile(sys::ScopedFd::open(sFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY)), m_nSize(0) {
        struct stat oStat {};
        // Only a regular file is read: a FIFO or a device could block or never end.
        if (m_oFile.valid() && (::fstat(m_oFile.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode))) {
            m_oFile.close();
        }
        if (m_oFile.valid()) {
            m_nSize = static_cast<size_t>(oStat.st_size);
        }
    }

    bool isOpen() const { return m_oFile.valid(); }
    size_t size() const { return m_nSize; }

    // Appends up to nCount bytes to sBuffer; fewer at the end of the file, and no more than one
    // past the size the file had when opened (a short log needs no full block). Returns false at
    // the end of the file or after a read error.
    bool read(VornString& sBuffer, size_t nCount) {
        // A log that grows while it is read can take m_nRead past m_nSize; the test keeps the
        // unsigned subtraction from wrapping.
        const size_t nLeft = m_nSize > m_nRead ? m_nSize - m_nRead : 0;
        // The extra byte lets one call discover the end: with size 100 and nCount 65536 it asks
        // for 101, gets 100 and returns false. Data can therefore arrive together with false, and
        // callers must process the buffer before they test the result. With size 65536 the first
        // call is full and returns true, and a second one asks for 1 byte and gets none.
        const size_t nAsk = std::min(nCount, nLeft + 1);
        const size_t nStart = sBuffer.size();
        sBuffer.resize(nStart + nAsk);
        int nErrno = 0;
        const size_t nDone = sys::readFully(m_oFile.get(), &sBuffer[nStart], nAsk, nErrno);
        if (nErrno != 0) {
            VLOG(2) << "BAXMLPackageNode::setPackageLog: read error, errno = " << nErrno;
        }
        sBuffer.resize(nStart + nDone);
        m_nRead += nDone;
        return nDone == nAsk;
    }

private:
    sys::ScopedFd m_oFile;
    size_t m_nSize;
    size_t m_nRead = 0;
};

const char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Appends nCode as UTF-8. Values that are no characters (surrogates, U+FFFE, U+FFFF, beyond
// U+10FFFF) become U+FFFD. NUL is kept: it is blanked only after the banners are removed, so that
// it can never complete one.
void appendUtf8(VornString& sOut, uint32_t nCode) {
    if (nCode < 0x80) {
        sOut.push_back(static_cast<char>(nCode));
    } else if (!sys::isUnicodeScalar(nCode) || nCode == 0xFFFE || nCode == 0xFFFF) {
        sOut += kReplacementUtf8;
    } else {
        sys::appendUtf8(sOut, nCode);
    }
}

// Decodes UTF-16LE into UTF-8; a surrogate without its partner becomes U+FFFD.
class Utf16Decoder {
public:
    explicit Utf16Decoder(VornString& sOut) : m_sOut(sOut), m_nHigh(0) {}

    // Decodes the whole units of sBytes and leaves a final odd byte in it.
    void decode(VornString& sBytes) {
        const auto* p = reinterpret_cast<const unsigned char*>(sBytes.data());
        const size_t nUnits = sBytes.size() / 2;
        size_t i = 0;
        // The fast path is closed while a high surrogate is pending, so that an ASCII unit
        // following it goes through add(), which first emits U+FFFD for the surrogate that found
        // no partner.
        while (i < nUnits) {
            // Runs of ASCII, most of an installer's log, are copied without a decision per unit.
            size_t nEnd = i;
            while (m_nHigh == 0 && nEnd < nUnits && p[2 * nEnd + 1] == 0 && p[2 * nEnd] < 0x80) ++nEnd;
            if (nEnd > i) {
                const size_t nOld = m_sOut.size();
                m_sOut.resize(nOld + (nEnd - i));
                char* pOut = &m_sOut[nOld];
                for (; i < nEnd; ++i) *pOut++ = static_cast<char>(p[2 * i]);
                continue;
            }
            add(static_cast<uint32_t>(p[2 * i]) | (static_cast<uint32_t>(p[2 * i + 1]) << 8));
            ++i;
        }
        // An odd byte stays at the front of sBytes, and the next read appends behind it, which
        // joins the two halves of the unit again. After the last block such a byte produces no
        // text.
        sBytes.erase(0, nUnits * 2);
    }
    // A high surrogate at the very end has no partner.
    void finish() {
        if (m_nHigh != 0) m_sOut += kReplacementUtf8;
        m_nHigh = 0;
    }

private:
    void add(uint32_t nUnit) {
        if (nUnit < 0x80 && m_nHigh == 0) {
            m_sOut.push_back(static_cast<char>(nUnit));
            return;
        }
        const bool bLow = nUnit >= 0xDC00 && nUnit <= 0xDFFF;
        if (m_nHigh != 0) {
            if (bLow) {
                // Each half carries 10 bits above 0x10000. For D83D followed by DE00 this gives
                // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                appendUtf8(m_sOut, 0x10000 + ((m_nHigh - 0xD800) << 10) + (nUnit - 0xDC00));
                m_nHigh = 0;
                return;
            }
            // The pending surrogate is replaced, but the current unit is not consumed: it goes on
            // below as if it came first, and may itself be a new high surrogate.
            m_sOut += kReplacementUtf8;
            m_nHigh = 0;
        }
        if (nUnit >= 0xD800 && nUnit <= 0xDBFF) {
            m_nHigh = nUnit;
        } else {
            appendUtf8(m_sOut, bLow ? 0xFFFD : nUnit);
        }
    }

    VornString& m_sOut;
    // High surrogate waiting for its partner, or 0 for none. It is a member so that a pair split
    // between two blocks is still joined.
    uint32_t m_nHigh;
};

// Length of the bytes at the end of sBytes that start a character the block cuts off; they are
// decoded together with the next block.
size_t cutOffTail(const VornString& sBytes, const std::locale& oLocale) {
    // Tries the last 1, 2, ... bytes, up to one less than the longest character, each with a fresh
    // conversion state. A suffix that converts without error yet yields no wide character is the
    // start of an unfinished one. In a single-byte encoding max_length() is 1, the loop does not
    // run and the result is 0; with 2, only the last byte is tried.
    const Codecvt& oFacet = std::use_facet<Codecvt>(oLocale);
    const size_t nMax = static_cast<size_t>(oFacet.max_length());
    const char* const pEnd = sBytes.data() + sBytes.size();
    for (size_t k = 1; k < nMax && k <= sBytes.size(); ++k) {
        std::mbstate_t oState{};
        const char* const pFrom = pEnd - k;
        const char* pFromNext = pFrom;
        wchar_t aTo[8];
        wchar_t* pToNext = aTo;
        const auto eResult = oFacet.in(oState, pFrom, pEnd, pFromNext, aTo, aTo + 8, pToNext);
        if (eResult != Codecvt::error && pToNext == aTo) return k;
    }
    return 0;
}

// The text of a package log in UTF-8, decoded block by block. Reading stops early only at a read
// error or an exception (what was read is kept); undecodable input becomes U+FFFD.
VornString readPackageLog(const VornString& sFileName) {
    // A file that cannot be opened throws, and setPackageLog() puts the message into the log
    // instead of the text. Exceptions after this point are caught below and the text decoded so
    // far is returned.
    PackageLogFile oFile(sFileName);
    if (!oFile.isOpen()) {
        VLOG(4) << "BAXMLPackageNode::setPackageLog: Could not open file: " << sFileName;
        throw VornException("BAXMLPackageNode::setPackageLog: Unable to open file for unicode peek.",
                            SMSTATUS_UNKNOWN_EXCEPTION);
    }
    VornString sText;
    try {
        VornString sBytes;
        bool bMore = oFile.read(sBytes, kBlockSize);
        // FF FE is the byte order mark of UTF-16LE. It is looked for in the first block, which the
        // chosen branch then decodes as its first input, so the file is not read twice.
        const bool bUnicode = sBytes.size() >= 2 && static_cast<unsigned char>(sBytes[0]) == 0xFF &&
                              static_cast<unsigned char>(sBytes[1]) == 0xFE;
        if (bUnicode) {
            VLOG(4) << "BAXMLPackageNode::setPackageLog: setting bUnicode flag to true.";
            // Room for text that is mostly ASCII, one byte for every two read.
            sys::reserveLarge(sText, oFile.size() / 2 + 16);
            // Without this the mark would be decoded as a character, U+FEFF, at the start of the
            // text.
            sBytes.erase(0, 2);
            Utf16Decoder oDecoder(sText);
            for (;;) {
                // Decoding comes before the test of bMore, because the last block can hold data
                // although read() returned false for it.
                oDecoder.decode(sBytes);
                if (!bMore) break;
                bMore = oFile.read(sBytes, kBlockSize);
            }
            oDecoder.finish();
        } else if (VornStringUtilities::decodesUtf8(VornLocaleFactory::getDefaultLocale(true))) {
            sys::reserveLarge(sText, oFile.size() + 16);
            for (;;) {
                appendUtf8Block(sText, sBytes, bMore);
                if (!bMore) break;
                bMore = oFile.read(sBytes, kBlockSize);
            }
        } else {
            sys::reserveLarge(sText, oFile.size() + 16);
            const std::locale& oLocale = VornLocaleFactory::getDefaultLocale(true);
            for (;;) {
                // When more input follows, a cut-off character is set aside in sTail and swapped
                // back into sBytes, so the next read completes it. Of 65536 bytes with a tail of
                // 1, 65535 are decoded now. In the last block nothing can complete it, so the tail
                // stays and is converted with the rest.
                const size_t nTail = bMore ? cutOffTail(sBytes, oLocale) : 0;
                VornString sTail = sBytes.substr(sBytes.size() - nTail);
                sBytes.resize(sBytes.size() - nTail);
                // Only one block is ever held as wide characters.
                for (const wchar_t c : VornStringUtilities::widen(sBytes, oLocale)) {
                    appendUtf8(sText, static_cast<uint32_t>(c));
                }
                sBytes.swap(sTail);
                if (!bMore) break;
                bMore = oFile.read(sBytes, kBlockSize);
            }
        }
    } catch (const std::exception& oError) {
        VLOG(2) << "BAXMLPackageNode::setPackageLog: reading |" << sFileName
                << "| stopped: " << oError.what();
    }
    return sText;
}

// Blanks the first banner line that starts with pszBanner, keeping its line feed.
void eraseBanner(VornString& sText, const char* pszBanner) {
    // The match may lie anywhere in a line, and what precedes it there stays. "a\n=== Logging
    // started: x\nb" becomes "a\n\nb". A banner without a line feed after it is left as it is.
    const size_t nStart = sText.find(pszBanner);
    if (nStart == VornString::npos) return;
    const size_t nLineFeed = sText.find('\n', nStart);
    if (nLineFeed == VornString::npos) return;
    sText.erase(nStart, nLineFeed - nStart);
}

}  // namespace

char replaceControlCharSet(char c) {
    // Bytes of multi-byte UTF-8 characters are 0x80 and above; as signed char they would be
    // negative, compare below 32 and be blanked. A carriage return does become a blank.
    const auto n = static_cast<unsigned char>(c);
    return (n == '\t' || n == '\n' || n >= 32) ? c : ' ';
}

BAXMLPackageNode::BAXMLPackageNode(BAXMLDoc& oDoc, xmlNodePtr oNode) : m_oDoc(oDoc), m_oNode(oNode) {
    KIVO_ENTER_METHOD();
}

BAXMLPackageNode::BAXMLPackageNode(BAXMLDoc& oDoc, const VornString& sReleaseID, const VornString& sPackage,
                                   const VornString& sCommandLine, const VornString& packageType,
                                   const VornString& pkgInstParms, baTristateBool pkgUpdateOnly)
    : m_oDoc(oDoc), m_oNode(nullptr) {
    KIVO_ENTER_METHOD();
    const char kMethod[] = "BAXMLPackageNode::BAXMLPackageNode";
    // Throws before anything is allocated when the log has no root.
    xmlNodePtr oRoot = oDoc.getFirstNode(UPDATE_LOG_ROOT_ELEMENT_XPATH);
    xmlDocPtr pDoc = oDoc.document();

    xmlNodePtr pPackage = xmlNewDocNode(pDoc, nullptr, UPDATE_LOG_PACKAGE, nullptr);
    if (pPackage == nullptr) {
        VLOG(1) << kMethod << ": could not create log Package: " << sReleaseID << " (" << sPackage << ")";
        throw VornException(VornString(kMethod) + ": unable to allocate Package node", kXMLAllocationFailure);
    }
    // Owns the Package, and with it the children added below, until the last line hands it to the
    // tree; a throw in between frees them together.
    xmlTypeAutoPtr<xmlNodePtr> oPackage(pPackage, xmlFreeNode);
    // Optional values are left out when empty, whereas the path is written in any case.
    if (!sReleaseID.empty())
        BAXMLDoc::setStringAttribute(oPackage, kivo_log::kReleaseIdAttribute, sReleaseID);
    if (!packageType.empty())
        BAXMLDoc::setStringAttribute(oPackage, kivo_log::kPackageTypeAttribute, packageType);
    if (!pkgInstParms.empty()) BAXMLDoc::setStringAttribute(oPackage, "installparams", pkgInstParms);
    if (pkgUpdateOnly != eNotSpecified)
        BAXMLDoc::setBoolAttribute(oPackage, "updateonly", pkgUpdateOnly == eTrue);
    BAXMLDoc::setStringAttribute(oPackage, kivo_log::kPathAttribute, sPackage);

    xmlNodePtr pStatus = xmlNewDocNode(pDoc, nullptr, UPDATE_LOG_STATUS, nullptr);
    if (pStatus == nullptr) throwXMLAllocationFailure(kMethod, "Status node");
    xmlAddChild(oPackage, pStatus);
    BAXMLDoc::setStringAttribute(pStatus, kivo_log::kStateAttribute, kivo_log::kStateInProgress);

    xmlNodePtr pCommand = xmlNewDocNode(pDoc, nullptr, UPDATE_LOG_EXECMD, nullptr);
    if (pCommand == nullptr) throwXMLAllocationFailure(kMethod, "ExeCmd node");
    xmlAddChild(oPackage, pCommand);
    // ExeCmd exists even without a command line, so the child order Status, ExeCmd holds for every
    // Package built here.
    if (!sCommandLine.empty()) {
        VornString sText = sCommandLine;
        makeValidXMLText(sText);
        xmlNodePtr pText = newXMLTextNode(pDoc, sText);
        if (pText == nullptr) throwXMLAllocationFailure(kMethod, "ExeCmd text node");
        xmlAddChild(pCommand, pText);
    }

    // From here on the tree owns the element and m_oNode merely points to it.
    m_oNode = xmlAddChild(oRoot, oPackage.release());
}

BAXMLPackageNodeAutoPtr BAXMLPackageNode::createInProgressPackage(
    BAXMLDoc& oDoc, const VornString& sReleaseID, const VornString& sPackage, const VornString& sCommandLine,
    const VornString& packageType, const VornString& pkgInstParms, baTristateBool pkgUpdateOnly) {
    KIVO_ENTER_METHOD();
    return BAXMLPackageNodeAutoPtr(new BAXMLPackageNode(oDoc, sReleaseID, sPackage, sCommandLine, packageType,
                                                        pkgInstParms, pkgUpdateOnly));
}

void BAXMLPackageNode::createMissingPackage(BAXMLDoc& oDoc, const VornString& sReleaseID,
                                            const VornString& sPackage, const VornString& packageType,
                                            const VornString& pkgInstParms, baTristateBool pkgUpdateOnly) {
    KIVO_ENTER_METHOD();
    BAXMLPackageNode oNode(oDoc, sReleaseID, sPackage, VornString(), packageType, pkgInstParms,
                           pkgUpdateOnly);
    // The constructor has written the in-progress state, which this overwrites; code and status
    // are not set for a missing package.
    oNode.setMissing();
}

void BAXMLPackageNode::createSkippedPackage(BAXMLDoc& oDoc, const VornString& sReleaseID,
                                            const VornString& sPackage, const VornString& packageType,
                                            const VornString& pkgInstParms, baTristateBool pkgUpdateOnly,
                                            const VornString& reason) {
    KIVO_ENTER_METHOD();
    const char kMethod[] = "BAXMLPackageNode::createSkippedPackage";
    // The package path is passed twice, as it also serves as the command line shown in ExeCmd.
    BAXMLPackageNode oNode(oDoc, sReleaseID, sPackage, sPackage, packageType, pkgInstParms, pkgUpdateOnly);
    xmlNodePtr oStatus = oNode.statusNode();
    BAXMLDoc::setStringAttribute(oStatus, kivo_log::kStateAttribute, kivo_log::kStateSkipped);
    BAXMLDoc::setIntAttribute(oStatus, kivo_log::kStatusAttribute, BAXMLDoc::cNonCritical);
    BAXMLDoc::setIntAttribute(oStatus, kivo_log::kCodeAttribute, 3);

    xmlNodePtr pLog = xmlNewDocNode(oDoc.document(), nullptr, UPDATE_LOG_PACKAGE_LOG, nullptr);
    if (pLog == nullptr) throwXMLAllocationFailure(kMethod, "PkgLog node");
    xmlTypeAutoPtr<xmlNodePtr> oLog(pLog, xmlFreeNode);
    if (!reason.empty()) {
        VornString sText = reason;
        makeValidXMLText(sText);
        xmlNodePtr pText = newXMLTextNode(oDoc.document(), sText);
        if (pText == nullptr) throwXMLAllocationFailure(kMethod, "PkgLog text node");
        xmlAddChild(oLog, pText);
    }
    BAXMLDoc::setIntAttribute(oLog, kivo_log::kCodeAttribute, 3);
    xmlAddChild(oNode.m_oNode, oLog.release());
    markXMLChanged(oNode.m_oNode);
}

xmlNodePtr BAXMLPackageNode::statusNode() const {
    // Status is the first element child; found by name so that a log indented by another tool works.
    for (xmlNodePtr oChild = m_oNode != nullptr ? m_oNode->children : nullptr; oChild != nullptr;
         oChild = oChild->next) {
        // The type test skips the text nodes that indentation leaves between elements. A null
        // m_oNode ends the loop at once and is reported like a missing Status.
        if (oChild->type == XML_ELEMENT_NODE && xmlStrEqual(oChild->name, UPDATE_LOG_STATUS)) return oChild;
    }
    VLOG(1) << "BAXMLPackageNode::statusNode: Package element without Status";
    throw VornException("BAXMLPackageNode::statusNode: Node does not exist", 0);
}

void BAXMLPackageNode::restartInProgress(const VornString& sCommandLine) {
    KIVO_ENTER_METHOD();
    const char kMethod[] = "BAXMLPackageNode::restartInProgress";
    xmlNodePtr oStatus = statusNode();
    BAXMLDoc::setStringAttribute(oStatus, kivo_log::kStateAttribute, kivo_log::kStateInProgress);
    // Results of the earlier run must not stand beside the in-progress state. PkgLog children from
    // that run are kept.
    for (const char* pszName : {kivo_log::kCodeAttribute, kivo_log::kStatusAttribute}) {
        const xmlAttrPtr pAttribute = xmlHasProp(oStatus, reinterpret_cast<const xmlChar*>(pszName));
        if (pAttribute != nullptr) xmlRemoveProp(pAttribute);
    }
    xmlNodePtr pCommand = nullptr;
    for (xmlNodePtr oChild = m_oNode->children; oChild != nullptr && pCommand == nullptr;
         oChild = oChild->next) {
        if (oChild->type == XML_ELEMENT_NODE && xmlStrEqual(oChild->name, UPDATE_LOG_EXECMD))
            pCommand = oChild;
    }
    if (pCommand == nullptr) {
        pCommand = xmlNewDocNode(m_oDoc.document(), nullptr, UPDATE_LOG_EXECMD, nullptr);
        if (pCommand == nullptr) throwXMLAllocationFailure(kMethod, "ExeCmd node");
        // Inserted directly behind Status, since appending it would put it after any PkgLog
        // already there.
        xmlAddNextSibling(oStatus, pCommand);
    }
    VornString sText = sCommandLine;
    makeValidXMLText(sText);
    // Empties the old command first, so that the new text replaces it; an empty command line
    // leaves ExeCmd without text.
    xmlNodeSetContentLen(pCommand, nullptr, 0);
    if (!sText.empty()) {
        xmlNodePtr pText = newXMLTextNode(m_oDoc.document(), sText);
        if (pText == nullptr) throwXMLAllocationFailure(kMethod, "ExeCmd text node");
        xmlAddChild(pCommand, pText);
    }
    markXMLChanged(m_oNode);
}

void BAXMLPackageNode::setMissing() {
    KIVO_ENTER_METHOD();
    BAXMLDoc::setStringAttribute(statusNode(), kivo_log::kStateAttribute, kivo_log::kStateMissing);
}

void BAXMLPackageNode::setStatus(int nResultCode) {
    KIVO_ENTER_METHOD();
    const PackageResultInfo* pResult = findPackageResult(nResultCode);
    int nSeverity = pResult != nullptr ? pResult->nSeverity : BAXMLDoc::cUnknown;
    // This table value is a marker and not a severity, so it is resolved before anything is
    // stored: 3 when the update reboots by itself, otherwise 4. A result code missing from the
    // table gets 1.
    if (nSeverity == kSeverityByAutoReboot) {
        nSeverity = m_oDoc.autoReboot() ? BAXMLDoc::cNonCritical : BAXMLDoc::cCritical;
    }
    BAXMLDoc::setIntAttribute(statusNode(), kivo_log::kStatusAttribute, nSeverity);
}

void BAXMLPackageNode::setComplete(int nResultCode, const VornString& sXupLogName,
                                   const VornString& sPrependMessage, int nOsErrorCode) {
    KIVO_ENTER_METHOD();
    xmlNodePtr oStatus = statusNode();
    BAXMLDoc::setStringAttribute(oStatus, kivo_log::kStateAttribute, kivo_log::kStateComplete);
    BAXMLDoc::setIntAttribute(oStatus, kivo_log::kCodeAttribute, nResultCode);
    // Status is complete before the log is read, so an unreadable log file does not keep the
    // result from being recorded.
    setStatus(nResultCode);
    setPackageLog(nResultCode, sXupLogName, sPrependMessage, nOsErrorCode);
}

void BAXMLPackageNode::setPackageLog(int nResultCode, const VornString& sXupLogName,
                                     const VornString& sPrependMessage, int nOsErrorCode) {
    KIVO_ENTER_METHOD();
    const char kMethod[] = "BAXMLPackageNode::setPackageLog";
    VornString sText;
    if (!sPrependMessage.empty()) {
        sText = sPrependMessage;
        if (!sXupLogName.empty()) sText += "\n\n";
    }
    if (!sXupLogName.empty()) {
        try {
            VornString sLog = readPackageLog(sXupLogName);
            // The banners go before the trim, because each leaves its line feed behind. A log of
            // start banner, "hello" and stop banner shrinks to "\nhello\n\n" and is then trimmed
            // to "hello". The trim set is built with an explicit length of 5, as its last
            // character is a NUL that would otherwise end it early.
            eraseBanner(sLog, "=== Logging started: ");
            eraseBanner(sLog, "=== Logging stopped: ");
            // A NUL reads as a blank from here on: those at the ends are trimmed with the blanks,
            // the others become blanks below.
            VornStringUtilities::trim(sLog, VornString(" \t\r\n\0", 5), VornStringUtilities::eTrimBoth);
            if (!sLog.empty()) {
                // The limit of the host library's UTF-8 encoder, which is given the text with its
                // terminating NUL.
                if (sLog.size() >= UINT32_MAX) {
                    // The size plus its NUL must fit 32 bits, so 4294967294 bytes is the largest
                    // log accepted. The exception is caught below and its message is stored in
                    // place of the log.
                    VLOG(1)
                        << "BAXMLPackageNode::ConvertWideToUtf8: Error getting size of required buffer; SM_STATUS = 1";
                    throw VornException(
                        "BAXMLPackageNode::ConvertWideToUtf8: Error getting size of required buffer.", 0);
                }
                // Swapping avoids a copy of a large log, and where a copy is needed the old buffer
                // is released at once, before the XML nodes are built.
                if (sText.empty()) {
                    sText.swap(sLog);
                } else {
                    sText += sLog;
                    VornString().swap(sLog);
                }
                blankControlBytes(sText);
            }
        } catch (const VornException& oError) {
            // A log that cannot be used does not fail the call: the reason follows the prepended
            // message in the same PkgLog.
            sText += oError.message();
        }
        VLOG(4) << kMethod << ": log data (count=" << sText.size() << ")\n" << sText;
    }
    // With neither a message nor log text no PkgLog is added and the element is not marked as
    // changed.
    if (sText.empty()) {
        return;
    }
    makeValidXMLText(sText);

    xmlDocPtr pDoc = m_oDoc.document();
    xmlNodePtr pLog = xmlNewDocNode(pDoc, nullptr, UPDATE_LOG_PACKAGE_LOG, nullptr);
    if (pLog == nullptr) throwXMLAllocationFailure(kMethod, "PkgLog node");
    xmlTypeAutoPtr<xmlNodePtr> oLog(pLog, xmlFreeNode);
    xmlNodePtr pText = newXMLTextNode(pDoc, sText);
    if (pText == nullptr) throwXMLAllocationFailure(kMethod, "PkgLog text node");
    xmlAddChild(oLog, pText);
    BAXMLDoc::setIntAttribute(oLog, kivo_log::kCodeAttribute, nResultCode);
    // kIntNotSet says that the caller has no system error to report; the attribute is then absent.
    if (nOsErrorCode != kIntNotSet) {
        BAXMLDoc::setIntAttribute(oLog, kivo_log::kOsErrorCodeAttribute, nOsErrorCode);
    }
    xmlAddChild(m_oNode, oLog.release());
    // save() reuses what the last save serialised, so a Package altered by a direct libxml2 call
    // is marked as changed.
    markXMLChanged(m_oNode);
}

VornString BAXMLPackageNode::ConvertWideToUtf8(const VornUString& source) {
    KIVO_ENTER_METHOD();
    uint32_t nSize = 0;
    // Called twice: with a null buffer it reports the size needed, then it fills a buffer of that
    // size. A source holding a NUL is cut there, because c_str() passes no length.
    int nStatus = KPSUCS4StrToUTF8Str(nullptr, &nSize, source.c_str());
    if (nStatus != 0) {
        VLOG(1) << "BAXMLPackageNode::ConvertWideToUtf8: Error getting size of required buffer; SM_STATUS = "
                << nStatus;
        throw VornException("BAXMLPackageNode::ConvertWideToUtf8: Error getting size of required buffer.", 0);
    }
    if (nSize == 0) {
        return VornString();
    }
    VornString sBuffer(nSize, '\0');
    nStatus = KPSUCS4StrToUTF8Str(&sBuffer[0], &nSize, source.c_str());
    if (nStatus != 0) {
        VLOG(1) << "BAXMLPackageNode::ConvertWideToUtf8: Error converting string; SM_STATUS = " << nStatus;
        throw VornException("BAXMLPackageNode::ConvertWideToUtf8: Error converting string.", 0);
    }
    // Cuts the buffer at the first NUL, so the terminator and any unused room are not part of the
    // result.
    sBuffer.resize(std::strlen(sBuffer.c_str()));
    return sBuffer;
}
