#pragma once

#include <string>
#include <vector>

#include "vornsupt/VornProperties.h"

// A parameter list from name=value texts, as kivo_sendCmd builds it.
inline VornSupport::VornProperties<std::string> props(const std::vector<std::string>& oTexts) {
    VornSupport::VornProperties<std::string> oProps;
    for (const std::string& s : oTexts) oProps.addProperty(s, '=');
    return oProps;
}
