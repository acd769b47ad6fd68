#pragma once

#include <string>
#include <vector>

// The functions the library registers and the parameters each one reads. Only names listed here
// are read; a name that is not is ignored by the library (ParameterMistakes.h turns it into a
// message naming the nearest valid name).
namespace kivo_parameters {

inline const std::vector<std::string>& functionNames() {
    static const std::vector<std::string> oNames = {"update", "resume",       "progress",         "validate",
                                                    "clean",  "capabilities", "list-da-functions"};
    return oNames;
}

// Options that are true exactly when their value is "true".
inline const std::vector<std::string>& booleanNames() {
    static const std::vector<std::string> oNames = {
        "reboot",        "force",      "clearpackage",  "notify",    "ignore", "continueonfailure",
        "preinstallenv", "updateonly", "requiresigned", "allowolder"};
    return oNames;
}

// The parameters sFunction reads; empty for a function that reads none (capabilities and
// list-da-functions ignore every parameter) or an unknown one.
inline std::vector<std::string> parametersOf(const std::string& sFunction) {
    const std::vector<std::string> oCommon = {"zetcmd", "updateid", "logtarget", "dbglevel", "dbgtarget"};
    const std::vector<std::string> oBundle = {"bundlepath",    "bundle",        "relocation",
                                              "bundlepackage", "installparams", "clearpackage",
                                              "zetusrinfo",    "requiresigned", "allowolder"};
    std::vector<std::string> oNames;
    if (sFunction == "resume" || sFunction == "progress" || sFunction == "clean") return oCommon;
    if (sFunction == "validate" || sFunction == "update") {
        oNames = oCommon;
        oNames.insert(oNames.end(), oBundle.begin(), oBundle.end());
    }
    if (sFunction == "update") {
        for (const char* pszName : {"reboot", "force", "notify", "ignore", "continueonfailure",
                                    "preinstallenv", "updateonly", "restart-params"}) {
            oNames.emplace_back(pszName);
        }
    }
    return oNames;
}

}  // namespace kivo_parameters
