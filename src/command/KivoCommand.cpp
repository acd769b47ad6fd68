#include "command/KivoCommand.h"

#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "functions/DiagnosticLogging.h"
#include "vocabulary/ParameterMistakes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornObjectFactory.h"
#include "vornsupt/VornProperties.h"
#include "zetcs/FunctionDispatch.h"

using namespace VornSupport;

namespace {

// The entry point uses the global factory from load to unload, like every registration.
class GlobalFactoryUser {
public:
    GlobalFactoryUser() : m_oFactory(GlobalObject<VornObjectFactory>::acquire()) {}
    ~GlobalFactoryUser() { GlobalObject<VornObjectFactory>::release(); }
    GlobalFactoryUser(const GlobalFactoryUser&) = delete;
    GlobalFactoryUser& operator=(const GlobalFactoryUser&) = delete;

    VornObjectFactory& factory() const { return m_oFactory; }

private:
    VornObjectFactory& m_oFactory;
};

const GlobalFactoryUser oFactoryUser;

// The answer stays none; the diagnostic log the caller asked for says what was probably meant.
void reportUnknownFunction(const VornProperties<VornString>& oParameters, const VornString& sName) {
    DiagnosticLogging oLogging;
    oLogging.setup(oParameters);
    VLOG(1) << "kivo_sendCmd: " << kivo_parameters::functionMistake(sName);
}

// The answers the host holds, by the address of their text: an answer is handed over as it was
// made, not copied once more (the answer of an update with a large package log is many megabytes).
class HeldAnswers {
public:
    char* hold(VornString&& sText) {
        auto pText = std::make_unique<VornString>(std::move(sText));
        char* pData = &(*pText)[0];
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        m_oTexts.emplace(pData, std::move(pText));
        return pData;
    }
    void release(char* pData) {
        std::unique_ptr<VornString> pText;
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        const auto it = m_oTexts.find(pData);
        if (it == m_oTexts.end()) return;
        pText = std::move(it->second);
        m_oTexts.erase(it);
    }

private:
    std::mutex m_oMutex;
    std::unordered_map<const char*, std::unique_ptr<VornString>> m_oTexts;
};

HeldAnswers oHeldAnswers;

struct ReleaseObject {
    void operator()(VornObjectBase* pObject) const { pObject->release(); }
};

}  // namespace

char* KivoCommand::sendCmd(int numNVPair, char** ppNVPair) {
    VornString sResult;
    VornProperties<VornString> oParameters;
    for (int i = 0; ppNVPair != nullptr && i < numNVPair; ++i) {
        if (ppNVPair[i] != nullptr) oParameters.addProperty(ppNVPair[i], '=');
    }
    std::unique_ptr<VornObjectBase, ReleaseObject> pObject;
    try {
        const VornString sName = oParameters.getProperty("zetcmd");
        pObject.reset(oFactoryUser.factory().construct(sName));
        if (!pObject) reportUnknownFunction(oParameters, sName);
        if (pObject) {
            auto& oFunction = dynamic_cast<zet::DataAccess::FunctionDispatch<VornString>&>(*pObject);
            sResult = oFunction.execute(oParameters);
        }
    } catch (const VornException&) {
        // The host only learns that there is no answer.
    } catch (const std::bad_cast&) {
    }
    pObject.reset();
    if (sResult.empty()) return nullptr;
    return oHeldAnswers.hold(std::move(sResult));
}

void KivoCommand::freeData(char* pData) {
    if (pData != nullptr) oHeldAnswers.release(pData);
}
