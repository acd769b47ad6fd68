/*
 * Checks a call's parameters: without zetcmd it reports nothing, an unknown function is reported
 * alone, and otherwise the parameters are checked against that function.
 */
#include "ParameterCheck.h"

#include "Parameters.h"
#include "vocabulary/ParameterMistakes.h"

std::vector<std::string> ParameterCheck::mistakes(const Parameters& oParameters) {
    const std::string sFunction = oParameters.value("zetcmd");
    if (!oParameters.has("zetcmd")) return {};
    const std::string sUnknown = kivo_parameters::functionMistake(sFunction);
    if (!sUnknown.empty()) return {sUnknown};
    return kivo_parameters::parameterMistakes(sFunction, oParameters.pairs());
}
