#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <string>

#include "xmllog/LongTextOutput.h"
#include "xmllog/PlainTreeOutput.h"
#include "xmllog/XMLText.h"

namespace {

// What libxml2 writes for the root element, as the answer and the history are made.
std::string libxml2Text(xmlDocPtr pDoc) {
    std::string sText;
    xmlOutputBufferPtr pOutput = newStringOutput(sText);
    xmlNodeDumpOutput(pOutput, pDoc, xmlDocGetRootElement(pDoc), 0, 0, nullptr);
    xmlOutputBufferClose(pOutput);
    return sText;
}

struct Parsed {
    explicit Parsed(const std::string& sXml)
        : pDoc(xmlReadMemory(sXml.data(), static_cast<int>(sXml.size()), nullptr, nullptr, XML_PARSE_NONET)) {
    }
    ~Parsed() { xmlFreeDoc(pDoc); }
    xmlDocPtr pDoc;
};

// The trees logs are made of are written byte for byte as libxml2 writes them.
TEST(PlainTreeOutputTest, LogTreesAreWrittenAsLibxml2WritesThem) {
    const char* const aDocuments[] = {
        "<BundleLog dateTime=\"2026-12-31T17:32:24Z\"><SMStatus result=\"0\" state=\"2\" status=\"2\"/>"
        "<Package releaseID=\"R1\" path=\"/b/P.BIN\"><Status state=\"complete\" code=\"0\"/>"
        "<Log>line 1\nline 2\r\n&lt;tag&gt; &amp; \"quoted\" 'single'\ttab</Log></Package></BundleLog>",
        "<L a=\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\" b=\"&#10;&#13;&#9;&lt;&gt;&amp;&quot;\">caf\xC3\xA9 "
        "\xE4\xB8\xAD \xF0\x9F\x98\x80</L>",
        "<L><E></E>mixed<F g=\"\"/>text</L>",
        "<L>\n  <Indented/>\n</L>",
    };
    for (const char* pszDocument : aDocuments) {
        const Parsed oParsed(std::string("<?xml version=\"1.0\"?>\n") + pszDocument);
        ASSERT_NE(nullptr, oParsed.pDoc) << pszDocument;
        std::string sText = "kept:";
        EXPECT_TRUE(appendPlainTree(oParsed.pDoc, xmlDocGetRootElement(oParsed.pDoc), sText)) << pszDocument;
        EXPECT_EQ("kept:" + libxml2Text(oParsed.pDoc), sText) << pszDocument;
    }
}

// Trees of other kinds are left to libxml2, with the text given back unchanged.
TEST(PlainTreeOutputTest, OtherTreesAreLeftToLibxml2) {
    const std::string aDocuments[] = {
        "<?xml version=\"1.0\"?><L xmlns=\"urn:x\"/>",
        "<?xml version=\"1.0\"?><L xmlns:p=\"urn:p\"><p:E/></L>",
        "<?xml version=\"1.0\"?><L xmlns:p=\"urn:p\" p:a=\"1\"/>",
        "<?xml version=\"1.0\"?><L><!-- comment --></L>",
        "<?xml version=\"1.0\"?><L><![CDATA[x]]></L>",
        "<?xml version=\"1.0\"?><L><?pi x?></L>",
        "<?xml version=\"1.0\"?><L>&#x7F;</L>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><L a=\"\xE9\"/>",
        "<?xml version=\"1.0\"?><L>" + std::string(LongTextStandIns::kLongText, 'x') + "</L>",
    };
    for (const std::string& sDocument : aDocuments) {
        const Parsed oParsed(sDocument);
        ASSERT_NE(nullptr, oParsed.pDoc) << sDocument.substr(0, 80);
        std::string sText = "kept";
        EXPECT_FALSE(appendPlainTree(oParsed.pDoc, xmlDocGetRootElement(oParsed.pDoc), sText))
            << sDocument.substr(0, 80);
        EXPECT_EQ("kept", sText);
    }
    // A control character that no parsed document holds, put in by code.
    for (const char* pszValue : {"a\x01", "\x1b[0m"}) {
        const Parsed oParsed("<L a=\"x\">t</L>");
        const xmlNodePtr pRoot = xmlDocGetRootElement(oParsed.pDoc);
        std::string sText;
        xmlSetProp(pRoot, BAD_CAST "a", BAD_CAST pszValue);
        EXPECT_FALSE(appendPlainTree(oParsed.pDoc, pRoot, sText)) << pszValue;
        xmlSetProp(pRoot, BAD_CAST "a", BAD_CAST "x");
        xmlNodeSetContent(pRoot->children, BAD_CAST pszValue);
        EXPECT_FALSE(appendPlainTree(oParsed.pDoc, pRoot, sText)) << pszValue;
        EXPECT_EQ("", sText);
    }
}

}  // namespace
