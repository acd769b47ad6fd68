#include "xmllog/UpdateLogCopy.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <exception>

#include "vocabulary/LogNames.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/BAAnyXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/LongTextOutput.h"
#include "xmllog/PlainTreeOutput.h"
#include "xmllog/XMLAllocationFailure.h"
#include "xmllog/XMLSaveCache.h"
#include "xmllog/XMLText.h"
#include "xmllog/xmlTypeAutoPtr.h"

using namespace VornSupport;

namespace {

// The text xmlNodeDump gives for oNode (UTF-8, not indented), written straight into sText with
// room made for it at once: a large log is then held once, not twice, while it is written.
bool dumpNode(xmlDocPtr oDoc, xmlNodePtr oNode, VornString& sText) {
    // The trees logs are made of are written without libxml2's output buffer; it writes any other.
    if (appendPlainTree(oDoc, oNode, sText)) return true;
    // Long texts are escaped here, and the text is then made at its final size.
    LongTextStandIns oLongTexts(oDoc, TextEscaping::eUtf8);
    oLongTexts.standIn(oNode);
    sText.reserve(estimatedSerialisedSize(oNode));
    xmlOutputBufferPtr pOutput = newStringOutput(sText);
    if (pOutput == nullptr) return false;
    xmlNodeDumpOutput(pOutput, oDoc, oNode, 0, 0, nullptr);
    const bool bFailed = pOutput->error != 0;
    if (xmlOutputBufferClose(pOutput) < 0 || bFailed) return false;
    sText = oLongTexts.expand(std::move(sText));
    return true;
}

// Takes one internal attribute out of its element while the document is written for the user or the
// host, and puts it back in its place when it goes: the copies leave it out, the document is the same
// afterwards, and no copy of a possibly large document is made.
class HiddenAttribute {
public:
    HiddenAttribute(xmlDocPtr oDoc, const char* pszXPath, const char* pszName)
        : m_oElement(BAAnyXMLDoc::findFirstNode(oDoc, pszXPath)),
          m_pAttribute(m_oElement != nullptr ? xmlHasProp(m_oElement, BAD_CAST pszName) : nullptr),
          m_pPrevious(m_pAttribute != nullptr ? m_pAttribute->prev : nullptr),
          m_pNext(m_pAttribute != nullptr ? m_pAttribute->next : nullptr) {
        if (m_pAttribute != nullptr) xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(m_pAttribute));
    }
    ~HiddenAttribute() {
        if (m_pAttribute == nullptr) return;
        m_pAttribute->parent = m_oElement;
        m_pAttribute->prev = m_pPrevious;
        m_pAttribute->next = m_pNext;
        if (m_pPrevious != nullptr) {
            m_pPrevious->next = m_pAttribute;
        } else {
            m_oElement->properties = m_pAttribute;
        }
        if (m_pNext != nullptr) m_pNext->prev = m_pAttribute;
    }
    HiddenAttribute(const HiddenAttribute&) = delete;
    HiddenAttribute& operator=(const HiddenAttribute&) = delete;

private:
    xmlNodePtr m_oElement;
    xmlAttrPtr m_pAttribute;
    xmlAttrPtr m_pPrevious;
    xmlAttrPtr m_pNext;
};

// log-target and stable left out of oDoc for as long as the object lives.
class InternalAttributesHidden {
public:
    explicit InternalAttributesHidden(xmlDocPtr oDoc)
        : m_oLogTarget(oDoc, UPDATE_LOG_BUNDLESETTINGS_XPATH, kivo_log::kLogTargetAttribute),
          m_oStable(oDoc, UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH, kivo_log::kStableAttribute) {}

private:
    HiddenAttribute m_oLogTarget;
    HiddenAttribute m_oStable;
};

}  // namespace

int UpdateLogCopy::save(xmlDocPtr oDoc, const VornString& sFileName, bool bIncludeInternalAttributes) {
    bool bSaved = false;
    try {
        if (bIncludeInternalAttributes) {
            bSaved = saveXMLDocAtomically(oDoc, sFileName);
        } else {
            const InternalAttributesHidden oHidden(oDoc);
            bSaved = saveXMLDocAtomically(oDoc, sFileName);
        }
    } catch (const std::exception& oError) {
        VLOG(2) << "BAXMLDoc::saveTo: " << oError.what();
    }
    if (bSaved) {
        VLOG(4) << "BAXMLDoc::saveTo: document saved: |" << sFileName << "|";
    } else {
        VLOG(2) << "BAXMLDoc::saveTo: document not saved: |" << sFileName << "|";
    }
    return bSaved ? 0 : -1;
}

VornString UpdateLogCopy::dump(xmlDocPtr oDoc, bool bIncludeInternalAttributes) {
    xmlNodePtr oRoot = oDoc != nullptr ? xmlDocGetRootElement(oDoc) : nullptr;
    if (oRoot == nullptr) {
        return VornString();
    }
    VornString sText;
    bool bDumped = false;
    if (bIncludeInternalAttributes) {
        bDumped = dumpNode(oDoc, oRoot, sText);
    } else {
        const InternalAttributesHidden oHidden(oDoc);
        bDumped = dumpNode(oDoc, oRoot, sText);
    }
    if (!bDumped) {
        throwXMLAllocationFailure("BAXMLDoc::dumpRoot", "serialisation buffer");
    }
    return sText;
}
