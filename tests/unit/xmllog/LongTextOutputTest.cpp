// Long texts escaped here must give exactly the bytes libxml2 writes for them.
#include <gtest/gtest.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <memory>
#include <string>

#include "unit/xmllog/XmllogTestSupport.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/LongTextOutput.h"
#include "xmllog/XMLText.h"

namespace {

using DocPtr = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

// What libxml2 writes for pDoc: saved without encoding, or its root dumped as UTF-8.
std::string libxml2Output(xmlDocPtr pDoc, TextEscaping eEscaping) {
    std::string sText;
    xmlOutputBufferPtr pOutput = newStringOutput(sText);
    if (eEscaping == TextEscaping::eAsciiReferences) {
        xmlSaveFormatFileTo(pOutput, pDoc, nullptr, 0);
    } else {
        xmlNodeDumpOutput(pOutput, pDoc, xmlDocGetRootElement(pDoc), 0, 0, nullptr);
        xmlOutputBufferClose(pOutput);
    }
    return sText;
}

// A log of a few texts around sPiece, the long ones made of sPiece repeated after a prefix of
// nOffset letters (so that every kind of byte falls on every place of a block of sixteen).
DocPtr documentWith(const std::string& sPiece, size_t nOffset) {
    std::string sLong(nOffset, 'x');
    while (sLong.size() < LongTextStandIns::kLongText + 40) sLong += sPiece;
    DocPtr pOwned(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
    const xmlDocPtr pDoc = pOwned.get();
    const xmlNodePtr pRoot = xmlNewDocNode(pDoc, nullptr, BAD_CAST "BundleLog", nullptr);
    xmlDocSetRootElement(pDoc, pRoot);
    const xmlNodePtr pPackage = xmlNewChild(pRoot, nullptr, BAD_CAST "Package", nullptr);
    xmlSetProp(pPackage, BAD_CAST "path", BAD_CAST "/b/caf\xC3\xA9 & <x>.BIN");
    xmlAddChild(pPackage, xmlNewDocText(pDoc, BAD_CAST "short <\r> \xC3\xA9"));
    const xmlNodePtr pLog = xmlNewChild(pPackage, nullptr, BAD_CAST "PkgLog", nullptr);
    xmlAddChild(pLog, xmlNewDocTextLen(pDoc, BAD_CAST sLong.data(), static_cast<int>(sLong.size())));
    xmlNewChild(pPackage, nullptr, BAD_CAST "Status", nullptr);
    const xmlNodePtr pDeep =
        xmlNewChild(xmlNewChild(pPackage, nullptr, BAD_CAST "a", nullptr), nullptr, BAD_CAST "b", nullptr);
    xmlAddChild(pDeep, xmlNewDocTextLen(pDoc, BAD_CAST sLong.data(), static_cast<int>(sLong.size())));
    xmlAddChild(pDeep, xmlNewDocComment(pDoc, BAD_CAST "kept"));
    return pOwned;
}

struct Case {
    const char* pszName;
    std::string sPiece;
    // Written here with character references (otherwise libxml2 writes it, as it always did).
    bool bReferencesHere;
};

const Case kCases[] = {
    {"markup characters", "a<b>c&d;e ]]> \"q\" 'a' ", true},
    {"line ends and tabs", "line\r\nnext\ttab\rlast\n", true},
    {"two-byte characters", "caf\xC3\xA9 \xC2\x80\xC3\xBF\xC4\x80\xDF\xBF ", true},
    {"three-byte characters", "\xE0\xA0\x80\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD ", true},
    {"four-byte characters", "\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF ", true},
    {"delete and the highest ASCII", "\x7E\x7F ~", true},
    {"only escaped bytes", "<&>\r\xC3\xA9", true},
    {"a control byte", "bell \x01 here", false},
    {"a lone continuation byte", "a\x80z", false},
    {"an overlong form", "a\xC0\xAFz", false},
    {"a surrogate", "a\xED\xA0\x80z", false},
    {"a non-character", "a\xEF\xBF\xBEz", false},
    {"a cut-off sequence", "a\xE2\x82z", false},
};

class LongTextOutputTest : public ::testing::TestWithParam<TextEscaping> {};

TEST_P(LongTextOutputTest, ExpandedOutputIsLibxml2sOwnAndTheDocumentIsLeftAsItWas) {
    const TextEscaping eEscaping = GetParam();
    for (const Case& oCase : kCases) {
        for (size_t nOffset = 0; nOffset < 17; ++nOffset) {
            SCOPED_TRACE(std::string(oCase.pszName) + ", offset " + std::to_string(nOffset));
            const DocPtr pOwned = documentWith(oCase.sPiece, nOffset);
            const xmlDocPtr pDoc = pOwned.get();
            const std::string sExpected = libxml2Output(pDoc, eEscaping);
            {
                LongTextStandIns oStandIns(pDoc, eEscaping);
                oStandIns.standIn(xmlDocGetRootElement(pDoc));
                // UTF-8 output copies every byte but four; with references only known text is taken.
                EXPECT_EQ(eEscaping == TextEscaping::eUtf8 || oCase.bReferencesHere, !oStandIns.empty());
                std::string sWritten = libxml2Output(pDoc, eEscaping);
                EXPECT_LT(oStandIns.empty() ? 0 : sWritten.size(), LongTextStandIns::kLongText);
                ASSERT_EQ(sExpected, oStandIns.expand(std::move(sWritten)));
            }
            EXPECT_EQ(sExpected, libxml2Output(pDoc, eEscaping));
        }
    }
}

TEST_P(LongTextOutputTest, ShortTextsAndTextsInTheElementGivenStay) {
    const TextEscaping eEscaping = GetParam();
    const DocPtr pOwned = documentWith("caf\xC3\xA9\r\n", 0);
    const xmlDocPtr pDoc = pOwned.get();
    const xmlNodePtr pPackage = xmlDocGetRootElement(pDoc)->children;
    const std::string sExpected = libxml2Output(pDoc, eEscaping);
    LongTextStandIns oStandIns(pDoc, eEscaping);
    // Only the long texts below the PkgLog element, not those of its siblings.
    oStandIns.standIn(pPackage->children->next);
    std::string sWritten = libxml2Output(pDoc, eEscaping);
    EXPECT_GT(sWritten.size(), LongTextStandIns::kLongText);
    EXPECT_LT(sWritten.size(), sExpected.size() - LongTextStandIns::kLongText);
    EXPECT_EQ(sExpected, oStandIns.expand(std::move(sWritten)));
}

// A saved file is written a slice at a time; slices must end between characters.
TEST(LongTextSaveTest, SavedFileIsWhatLibxml2Writes) {
    xmllogtest::TempDir oDir;
    const std::string sFile = oDir / "log.xml";
    for (const Case& oCase : kCases) {
        for (size_t nOffset = 0; nOffset < 17; ++nOffset) {
            SCOPED_TRACE(std::string(oCase.pszName) + ", offset " + std::to_string(nOffset));
            const DocPtr pOwned = documentWith(oCase.sPiece, nOffset);
            ASSERT_TRUE(saveXMLDocAtomically(pOwned.get(), sFile));
            ASSERT_EQ(libxml2Output(pOwned.get(), TextEscaping::eAsciiReferences),
                      xmllogtest::readFile(sFile));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothEscapings, LongTextOutputTest,
                         ::testing::Values(TextEscaping::eAsciiReferences, TextEscaping::eUtf8),
                         [](const ::testing::TestParamInfo<TextEscaping>& oInfo) {
                             return oInfo.param == TextEscaping::eUtf8 ? "Utf8" : "AsciiReferences";
                         });

}  // namespace
