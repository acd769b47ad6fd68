#include <gtest/gtest.h>

#include <string>

#include "functions/BootId.h"
#include "support/TempDir.h"
#include "unit/functions/TestFiles.h"

namespace {

TEST(BootIdTest, FirstLineOfTheFileOrNothing) {
    kivo_test::TempDir oDir("bootid");
    struct Case {
        const char* pszName;
        std::string sContent;
        std::string sExpected;
    };
    const Case aCases[] = {
        {"kernel form", "6f1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\n", "6f1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
        {"no line end", "6f1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "6f1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
        {"more lines", "first\nsecond\n", "first"},
        {"empty", "", ""},
        {"empty first line", "\nsecond\n", ""},
        {"blank inside", "6f1b 2c3d\n", ""},
        {"control character", std::string("6f1b\x01") + "2c3d\n", ""},
        {"quote", "6f1b\"2c3d\n", "6f1b\"2c3d"},
        {"too long", std::string(129, 'a') + "\n", ""},
        {"longest", std::string(128, 'a') + "\n", std::string(128, 'a')},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        const std::string sFile = oDir.path() + "/boot_id";
        writeFile(sFile, oCase.sContent);
        EXPECT_EQ(oCase.sExpected, currentBootId(sFile.c_str()));
    }
    EXPECT_EQ("", currentBootId((oDir.path() + "/missing").c_str()));
    EXPECT_EQ("", currentBootId(oDir.path().c_str())) << "a directory";
}

TEST(BootIdTest, KernelFileGivesAnIdentifier) {
    if (!pathExists(kBootIdFileName)) GTEST_SKIP() << kBootIdFileName << " is not available here";
    const std::string sId = currentBootId();
    EXPECT_EQ(36u, sId.size()) << sId;
    EXPECT_EQ(sId, currentBootId()) << "the same boot";
}

}  // namespace
