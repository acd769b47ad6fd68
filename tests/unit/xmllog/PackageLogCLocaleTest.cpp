/*
 * Captures a package log with LC_ALL set to C during static initialisation, before a test runs,
 * and checks how bytes outside ASCII are stored.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "unit/xmllog/XmllogTestSupport.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/BAXMLPackageNode.h"

namespace {

// The "C" locale knows no byte above 127.
const bool kCLocale = [] { return ::setenv("LC_ALL", "C", 1) == 0; }();

TEST(PackageLogCLocaleTest, BytesAboveAsciiBecomeReplacementsAndReadingGoesOn) {
    ASSERT_TRUE(kCLocale);
    xmllogtest::TempDir oDir;
    xmllogtest::writeFile(oDir.file("pkg.log"), "caf\xC3\xA9 \xFF end\n");
    BAXMLDoc oDoc;
    oDoc.createPackage("R", "p", "p", "", "", eNotSpecified)
        ->setPackageLog(0, oDir.file("pkg.log"), "", kIntNotSet);
    xmlNodePtr oLog = xmllogtest::elementChildren(oDoc.getFirstNode(UPDATE_LOG_PACKAGE_XPATH)).at(2);
    // Each byte is replaced singly: C3 A9 gives two replacements and FF a third, and "end" still
    // follows.
    EXPECT_EQ("caf\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD end", xmllogtest::content(oLog));
}

}  // namespace
