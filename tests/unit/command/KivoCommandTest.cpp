#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "command/FunctionListDispatch.h"
#include "command/KivoCommand.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornObjectFactory.h"
#include "zetcs/FunctionDispatch.h"

using namespace VornSupport;

namespace {

int nLiveObjects = 0;

// A function whose behaviour is chosen by the parameter "do".
class ProbeFunction : public zet::DataAccess::FunctionDispatch<VornString> {
public:
    ProbeFunction() { ++nLiveObjects; }
    ~ProbeFunction() override { --nLiveObjects; }
    VornString execute(const VornProperties<VornString>& oParameters) override {
        const VornString sDo = oParameters.getProperty("do", "");
        if (sDo == "vorn") throw VornException("probe failed", 3079);
        if (sDo == "missing") return oParameters.getProperty("no-such-parameter");
        if (sDo == "std") throw std::runtime_error("probe std failure");
        if (sDo == "empty") return VornString();
        return "answer:" + oParameters.getProperty("value", "none");
    }
};

// A registered object that is not a function.
class NotAFunction : public VornObjectBase {
public:
    NotAFunction() { ++nLiveObjects; }
    ~NotAFunction() override { --nLiveObjects; }
};

const VornObjectFactoryCreator<ProbeFunction> oProbe("probe");
const VornObjectFactoryCreator<NotAFunction> oNotAFunction("not-a-function");

std::unique_ptr<std::string> sendCmd(std::vector<std::string> oTexts) {
    std::vector<char*> oArguments;
    for (std::string& sText : oTexts) oArguments.push_back(&sText[0]);
    char* pAnswer = KivoCommand::sendCmd(static_cast<int>(oArguments.size()), oArguments.data());
    if (pAnswer == nullptr) return nullptr;
    auto pText = std::make_unique<std::string>(pAnswer);
    KivoCommand::freeData(pAnswer);
    return pText;
}

struct Case {
    std::vector<std::string> oTexts;
    const char* pszAnswer;  // null for no answer
};

const Case kCases[] = {
    {{"zetcmd=probe", "value=42"}, "answer:42"}, {{"value=1", "zetcmd=probe", "value=2"}, "answer:2"},
    {{"zetcmd=probe", "do=vorn"}, nullptr},      {{"zetcmd=probe", "do=missing"}, nullptr},
    {{"zetcmd=probe", "do=empty"}, nullptr},     {{"zetcmd=not-a-function"}, nullptr},
};

TEST(KivoCommandTest, OneObjectPerCallAndNoAnswerOnFailure) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.oTexts[0] + " " + c.oTexts[1 % c.oTexts.size()]);
        const auto pAnswer = sendCmd(c.oTexts);
        if (c.pszAnswer == nullptr) {
            EXPECT_EQ(nullptr, pAnswer) << *pAnswer;
        } else {
            ASSERT_NE(nullptr, pAnswer);
            EXPECT_EQ(c.pszAnswer, *pAnswer);
        }
        EXPECT_EQ(0, nLiveObjects);
    }
}

// Answers are held until the host hands them back, each on its own; what is not one is ignored.
TEST(KivoCommandTest, AnswersHeldAtOnceStayUntilEachIsReleased) {
    std::vector<std::string> oTexts[] = {{"zetcmd=probe", "value=first"}, {"zetcmd=probe", "value=second"}};
    std::vector<char*> oArguments[2];
    char* apAnswers[2];
    for (int i = 0; i < 2; ++i) {
        for (std::string& sText : oTexts[i]) oArguments[i].push_back(&sText[0]);
        apAnswers[i] = KivoCommand::sendCmd(2, oArguments[i].data());
        ASSERT_NE(nullptr, apAnswers[i]);
    }
    KivoCommand::freeData(apAnswers[0]);
    EXPECT_EQ("answer:second", std::string(apAnswers[1]));
    char szNotAnAnswer[] = "answer:first";
    KivoCommand::freeData(szNotAnAnswer);
    KivoCommand::freeData(apAnswers[0]);
    EXPECT_EQ("answer:second", std::string(apAnswers[1]));
    KivoCommand::freeData(apAnswers[1]);
}

TEST(KivoCommandTest, OtherExceptionsPassToTheCallerAfterTheObjectIsReleased) {
    EXPECT_THROW(sendCmd({"zetcmd=probe", "do=std"}), std::runtime_error);
    EXPECT_EQ(0, nLiveObjects);
}

TEST(KivoCommandTest, FunctionListNamesEveryRegisteredFunctionButItself) {
    const std::vector<VornString> oRegistered =
        GlobalObject<VornObjectFactory>::get()->getRegisteredClasses();
    ASSERT_NE(oRegistered.end(), std::find(oRegistered.begin(), oRegistered.end(), "list-da-functions"));
    VornString sExpected = "\n<Functions>\n";
    for (const VornString& sName : oRegistered) {
        if (sName != "list-da-functions") sExpected += "\t<Function name='" + sName + "' />\n";
    }
    sExpected += "</Functions>\n";
    FunctionListDispatch oList;
    EXPECT_EQ(sExpected, oList.execute(VornProperties<VornString>()));
    const auto pAnswer = sendCmd({"zetcmd=list-da-functions"});
    ASSERT_NE(nullptr, pAnswer);
    EXPECT_EQ(sExpected, *pAnswer);
    EXPECT_NE(VornString::npos, sExpected.find("'probe'"));
    EXPECT_NE(VornString::npos, sExpected.find("'capabilities'"));
}

}  // namespace
