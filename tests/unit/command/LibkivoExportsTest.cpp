#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// Defined symbols of the dynamic symbol table, as nm prints them.
std::set<std::string> dynamicSymbols(const std::string& sLibrary) {
    const std::string sCommand = "nm -D --defined-only '" + sLibrary + "'";
    FILE* pPipe = popen(sCommand.c_str(), "r");
    if (pPipe == nullptr) return {};
    std::set<std::string> oSymbols;
    char szLine[4096];
    while (fgets(szLine, sizeof szLine, pPipe) != nullptr) {
        std::istringstream oLine(szLine);
        std::string sAddress, sType, sName;
        if (oLine >> sAddress >> sType >> sName) oSymbols.insert(sName);
    }
    EXPECT_EQ(0, pclose(pPipe)) << sCommand;
    return oSymbols;
}

TEST(LibkivoExportsTest, ExportsExactlyTheTwoEntryPoints) {
    EXPECT_EQ((std::set<std::string>{"kivo_freeData", "kivo_sendCmd"}), dynamicSymbols(KIVO_LIBRARY_PATH));
}

}  // namespace
