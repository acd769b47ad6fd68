#include "bundle/SigningPolicy.h"

#include "sys/ConfigFile.h"

using namespace VornSupport;

SigningPolicy::Decision SigningPolicy::read(const VornString& sConfigFile) {
    const sys::ConfigFile oConfig = sys::readConfigFile(sConfigFile);
    Decision oDecision;
    if (oConfig.eState == sys::ConfigFile::State::eUntrusted) {
        oDecision.bTrusted = false;
        oDecision.sProblem = "|" + sConfigFile + "| cannot be trusted: " + oConfig.sProblem;
        return oDecision;
    }
    const std::optional<std::string> sValue = oConfig.value("require-signed-bundles");
    if (!sValue || *sValue == "false") return oDecision;
    if (*sValue == "true") {
        oDecision.bRequired = true;
        return oDecision;
    }
    oDecision.bTrusted = false;
    oDecision.sProblem =
        "|" + sConfigFile + "|: require-signed-bundles=|" + *sValue + "| is neither true nor false";
    return oDecision;
}

SigningPolicy::Decision SigningPolicy::read() { return read(sys::kConfigFile); }
