#include <gtest/gtest.h>

#include <string>

#include "AnswerDocument.h"

namespace {

TEST(AnswerDocumentTest, IndentsTheAnswerAndKeepsTextAsItIs) {
    const AnswerDocument oAnswer("\n<Functions>\n\t<Function name='update' />\n</Functions>\n");
    EXPECT_EQ("Functions", oAnswer.rootName());
    EXPECT_EQ("<Functions>\n  <Function name=\"update\"/>\n</Functions>\n", oAnswer.indented());

    const AnswerDocument oLog(
        "<BundleLog><SMStatus result=\"0\"/><Package><PkgLog code=\"0\">line one\n  line two</PkgLog>"
        "</Package></BundleLog>");
    EXPECT_EQ(
        "<BundleLog>\n  <SMStatus result=\"0\"/>\n  <Package>\n    <PkgLog code=\"0\">line one\n  line "
        "two</PkgLog>\n"
        "  </Package>\n</BundleLog>\n",
        oLog.indented());
}

TEST(AnswerDocumentTest, TextThatIsNotXmlGivesAnEmptyDocument) {
    for (const char* pszText : {"", "not xml", "<open>", "<a></b>"}) {
        const AnswerDocument oAnswer(pszText);
        EXPECT_EQ(nullptr, oAnswer.root()) << pszText;
        EXPECT_EQ("", oAnswer.rootName()) << pszText;
        EXPECT_EQ("", oAnswer.indented()) << pszText;
    }
}

TEST(AnswerDocumentTest, ExternalEntitiesAreNeitherLoadedNorExpanded) {
    const AnswerDocument oAnswer(
        "<!DOCTYPE BundleLog [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>"
        "<BundleLog><SMStatus result=\"0\">&secret;</SMStatus></BundleLog>");
    ASSERT_NE(nullptr, oAnswer.root());
    EXPECT_EQ("", AnswerDocument::text(AnswerDocument::child(oAnswer.root(), "SMStatus")));
}

TEST(AnswerDocumentTest, ChildrenAndAttributesByName) {
    const AnswerDocument oAnswer("<r><a n=\"1\"/><b/><a n=\"2\">x</a></r>");
    ASSERT_EQ(2u, AnswerDocument::children(oAnswer.root(), "a").size());
    EXPECT_EQ("2", AnswerDocument::attribute(AnswerDocument::children(oAnswer.root(), "a")[1], "n"));
    EXPECT_EQ(std::nullopt, AnswerDocument::attribute(AnswerDocument::child(oAnswer.root(), "b"), "n"));
    EXPECT_EQ(nullptr, AnswerDocument::child(oAnswer.root(), "c"));
    EXPECT_EQ(nullptr, AnswerDocument::child(nullptr, "a"));
    EXPECT_EQ(std::nullopt, AnswerDocument::attribute(nullptr, "n"));
    EXPECT_EQ("", AnswerDocument::text(nullptr));
}

}  // namespace
