#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kivo/kivo.h"
#include "vocabulary/Functions.h"

namespace {

// libkivo.so loaded the way a host loads it.
class Libkivo {
public:
    Libkivo() : m_hLibrary(dlopen(KIVO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (m_hLibrary == nullptr) throw std::runtime_error(dlerror());
        m_pSendCmd = reinterpret_cast<decltype(&kivo_sendCmd)>(dlsym(m_hLibrary, "kivo_sendCmd"));
        m_pFreeData = reinterpret_cast<decltype(&kivo_freeData)>(dlsym(m_hLibrary, "kivo_freeData"));
    }
    ~Libkivo() { dlclose(m_hLibrary); }
    Libkivo(const Libkivo&) = delete;
    Libkivo& operator=(const Libkivo&) = delete;

    // The answer, or null for no answer.
    std::unique_ptr<std::string> sendCmd(std::vector<std::string> oTexts) const {
        std::vector<char*> oArguments;
        for (std::string& sText : oTexts) oArguments.push_back(&sText[0]);
        char* pAnswer = m_pSendCmd(static_cast<int>(oArguments.size()), oArguments.data());
        if (pAnswer == nullptr) return nullptr;
        auto pText = std::make_unique<std::string>(pAnswer);
        m_pFreeData(pAnswer);
        return pText;
    }
    char* rawSendCmd(int numNVPair, char** ppNVPair) const { return m_pSendCmd(numNVPair, ppNVPair); }
    void freeData(char* pData) const { m_pFreeData(pData); }

private:
    void* m_hLibrary;
    decltype(&kivo_sendCmd) m_pSendCmd;
    decltype(&kivo_freeData) m_pFreeData;
};

const char kCapabilities[] =
    "<Capabilities>\n\t<force/>\n\t<ignore/>\n\t<reboot/>\n\t<resume/>\n\t<installparams/>\n"
    "\t<continueonfailure/>\n</Capabilities>\n";

struct Case {
    std::vector<std::string> oTexts;
    bool bCapabilities;  // else no answer
};

const Case kCases[] = {
    {{}, false},
    {{"noequals"}, false},
    {{"zetcmd"}, false},
    {{"zetcmd="}, false},
    {{"updateid=7"}, false},
    {{"zetcmd=no-such-function"}, false},
    {{"ZETCMD=capabilities"}, false},
    {{"zetcmd=capabilities "}, false},
    {{"zetcmd=capabilities", "zetcmd=no-such-function"}, false},
    {{"zetcmd=no-such-function", "zetcmd=capabilities"}, true},
    {{"zetcmd=capabilities"}, true},
    {{"force=true", "noequals", "x=y=z", "zetcmd=capabilities", "=", ""}, true},
};

std::string describe(const std::vector<std::string>& oTexts) {
    std::string s;
    for (const std::string& sText : oTexts) s += "[" + sText + "]";
    return s.empty() ? "no arguments" : s;
}

TEST(KivoSendCmdTest, AnswersOnlyForARegisteredFunction) {
    const Libkivo oLibrary;
    for (const Case& c : kCases) {
        SCOPED_TRACE(describe(c.oTexts));
        const auto pAnswer = oLibrary.sendCmd(c.oTexts);
        if (c.bCapabilities) {
            ASSERT_NE(nullptr, pAnswer);
            EXPECT_EQ(kCapabilities, *pAnswer);
        } else {
            EXPECT_EQ(nullptr, pAnswer) << *pAnswer;
        }
    }
}

TEST(KivoSendCmdTest, CountBelowOneAndMissingVectorGiveNoAnswer) {
    const Libkivo oLibrary;
    char szCommand[] = "zetcmd=capabilities";
    char* apTexts[] = {szCommand, nullptr};
    EXPECT_EQ(nullptr, oLibrary.rawSendCmd(0, apTexts));
    EXPECT_EQ(nullptr, oLibrary.rawSendCmd(-1, apTexts));
    EXPECT_EQ(nullptr, oLibrary.rawSendCmd(3, nullptr));
    // A null entry is passed over instead of crashing the host.
    char* pAnswer = oLibrary.rawSendCmd(2, apTexts);
    ASSERT_NE(nullptr, pAnswer);
    EXPECT_EQ(kCapabilities, std::string(pAnswer));
    oLibrary.freeData(pAnswer);
    oLibrary.freeData(nullptr);
}

// Lines of a list-da-functions answer between its Functions tags.
std::vector<std::string> functionLines(const std::string& sList) {
    const std::string sHead = "\n<Functions>\n";
    const std::string sTail = "</Functions>\n";
    EXPECT_EQ(0u, sList.find(sHead)) << sList;
    EXPECT_GE(sList.size(), sHead.size() + sTail.size());
    EXPECT_EQ(sTail, sList.substr(sList.size() - sTail.size())) << sList;
    std::istringstream oBody(sList.substr(sHead.size(), sList.size() - sHead.size() - sTail.size()));
    std::vector<std::string> oLines;
    for (std::string sLine; std::getline(oBody, sLine);) oLines.push_back(sLine);
    return oLines;
}

TEST(KivoSendCmdTest, FunctionListHasOneLinePerFunctionExceptItself) {
    const Libkivo oLibrary;
    const auto pList = oLibrary.sendCmd({"zetcmd=list-da-functions", "ignored=1"});
    ASSERT_NE(nullptr, pList);
    const std::string sOpen = "\t<Function name='";
    const std::string sClose = "' />";
    bool bCapabilities = false;
    for (const std::string& sLine : functionLines(*pList)) {
        ASSERT_GT(sLine.size(), sOpen.size() + sClose.size()) << "line |" << sLine << "|";
        ASSERT_EQ(sOpen, sLine.substr(0, sOpen.size())) << "line |" << sLine << "|";
        ASSERT_EQ(sClose, sLine.substr(sLine.size() - sClose.size())) << "line |" << sLine << "|";
        const std::string sName = sLine.substr(sOpen.size(), sLine.size() - sOpen.size() - sClose.size());
        EXPECT_EQ(std::string::npos, sName.find_first_of("'<> \t")) << "line |" << sLine << "|";
        EXPECT_NE("list-da-functions", sName);
        if (sName == "capabilities") bCapabilities = true;
    }
    EXPECT_TRUE(bCapabilities) << *pList;
}

// The launcher and the mistake messages know the functions from the vocabulary only.
TEST(KivoSendCmdTest, RegisteredFunctionsAreTheOnesTheVocabularyLists) {
    const Libkivo oLibrary;
    const auto pList = oLibrary.sendCmd({"zetcmd=list-da-functions"});
    ASSERT_NE(nullptr, pList);
    std::set<std::string> oRegistered = {"list-da-functions"};
    for (const std::string& sLine : functionLines(*pList)) {
        const size_t nOpen = sLine.find('\'');
        const size_t nClose = sLine.rfind('\'');
        ASSERT_LT(nOpen, nClose) << "line |" << sLine << "|";
        oRegistered.insert(sLine.substr(nOpen + 1, nClose - nOpen - 1));
    }
    const std::vector<std::string>& oListed = kivo_parameters::functionNames();
    EXPECT_EQ(std::set<std::string>(oListed.begin(), oListed.end()), oRegistered);
    EXPECT_EQ(oListed.size(), oRegistered.size()) << "a function is listed twice";
}

TEST(KivoSendCmdTest, RegistrationsAreRemadeAfterUnloadAndReload) {
    std::string sFirst;
    {
        const Libkivo oLibrary;
        sFirst = *oLibrary.sendCmd({"zetcmd=list-da-functions"});
        oLibrary.freeData(nullptr);
    }
    // Unloaded for real: nothing in the library pins it in the process.
    EXPECT_EQ(nullptr, dlopen(KIVO_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD));
    const Libkivo oAgain;
    EXPECT_EQ(sFirst, *oAgain.sendCmd({"zetcmd=list-da-functions"}));
    EXPECT_EQ(kCapabilities, *oAgain.sendCmd({"zetcmd=capabilities"}));
}

}  // namespace
