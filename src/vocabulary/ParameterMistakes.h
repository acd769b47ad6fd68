#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "vocabulary/Functions.h"

// What is wrong with a call's function and parameter names, for the library's and the launcher's
// answers to a mistyped name.
namespace kivo_parameters {

// Edits (insert, delete, replace, swap of neighbours) between two texts, ignoring case.
inline size_t editDistance(const std::string& sA, const std::string& sB) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::vector<std::vector<size_t>> d(sA.size() + 1, std::vector<size_t>(sB.size() + 1));
    for (size_t i = 0; i <= sA.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= sB.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= sA.size(); ++i) {
        for (size_t j = 1; j <= sB.size(); ++j) {
            const size_t nCost = lower(sA[i - 1]) == lower(sB[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + nCost});
            if (i > 1 && j > 1 && lower(sA[i - 1]) == lower(sB[j - 2]) &&
                lower(sA[i - 2]) == lower(sB[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[sA.size()][sB.size()];
}

// The candidate closest to sName, "" when none is close enough to be what was meant (more than a
// third of the name, at least two edits, would have to change).
inline std::string nearest(const std::string& sName, const std::vector<std::string>& oCandidates) {
    std::string sBest;
    size_t nBest = std::max<size_t>(2, sName.size() / 3) + 1;
    for (const std::string& sCandidate : oCandidates) {
        const size_t n = editDistance(sName, sCandidate);
        if (n < nBest) {
            nBest = n;
            sBest = sCandidate;
        }
    }
    return sBest;
}

inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// What is wrong with the function name, "" when it names a registered function.
inline std::string functionMistake(const std::string& sFunction) {
    const std::vector<std::string>& oNames = functionNames();
    if (std::find(oNames.begin(), oNames.end(), sFunction) != oNames.end()) return std::string();
    const std::string sNearest = nearest(sFunction, oNames);
    std::string sText = "unknown function zetcmd=" + sFunction;
    if (!sNearest.empty()) return sText + "; did you mean zetcmd=" + sNearest + "?";
    sText += "; the functions are";
    for (const std::string& sName : oNames) sText += " " + sName;
    return sText;
}

// What is wrong with the parameters of a call of sFunction (names and values in the order given):
// names it does not read and boolean options whose value is neither "true" nor "false". Nothing
// for an unknown function or one that reads no parameters.
inline std::vector<std::string> parameterMistakes(
    const std::string& sFunction, const std::vector<std::pair<std::string, std::string>>& oGiven) {
    std::vector<std::string> oMistakes;
    const std::vector<std::string> oKnown = parametersOf(sFunction);
    if (oKnown.empty()) return oMistakes;
    const std::vector<std::string>& oBooleans = booleanNames();
    for (const auto& [sName, sValue] : oGiven) {
        if (std::find(oKnown.begin(), oKnown.end(), sName) == oKnown.end()) {
            const std::string sNearest = nearest(sName, oKnown);
            oMistakes.push_back("unknown parameter " + quoted(sName) + " for zetcmd=" + sFunction +
                                (sNearest.empty() ? std::string(", ignored")
                                                  : ", ignored; did you mean " + quoted(sNearest) + "?"));
        } else if (std::find(oBooleans.begin(), oBooleans.end(), sName) != oBooleans.end() &&
                   sValue != "true" && sValue != "false") {
            std::string sLower = sValue;
            std::transform(sLower.begin(), sLower.end(), sLower.begin(), [](char c) {
                return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            });
            const bool bMeantTrue = sLower == "yes" || sLower == "y" || sLower == "on" || sLower == "1" ||
                                    nearest(sLower, {"true", "false"}) == "true";
            oMistakes.push_back(sName + "=" + sValue + " is not a boolean value and counts as " +
                                quoted("false") + "; the values are " + quoted("true") + " and " +
                                quoted("false") +
                                (bMeantTrue ? "; did you mean " + sName + "=true?" : std::string()));
        }
    }
    return oMistakes;
}

}  // namespace kivo_parameters
