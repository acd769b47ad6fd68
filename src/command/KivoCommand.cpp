#include "command/KivoCommand.h"

#include <cstring>
#include <memory>
#include <typeinfo>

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
    char* pData = new char[sResult.size() + 1];
    std::memcpy(pData, sResult.c_str(), sResult.size() + 1);
    return pData;
}

void KivoCommand::freeData(char* pData) { delete[] pData; }
