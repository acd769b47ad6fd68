#include "Parameters.h"

#include <algorithm>

namespace {

std::string nameOf(const std::string& sText) { return sText.substr(0, sText.find('=')); }

std::string valueOf(const std::string& sText) {
    const size_t nEquals = sText.find('=');
    return nEquals == std::string::npos ? std::string() : sText.substr(nEquals + 1);
}

}  // namespace

bool Parameters::has(const std::string& sName) const {
    return std::any_of(m_oTexts.begin(), m_oTexts.end(),
                       [&](const std::string& sText) { return nameOf(sText) == sName; });
}

std::string Parameters::value(const std::string& sName) const {
    for (auto it = m_oTexts.rbegin(); it != m_oTexts.rend(); ++it) {
        if (nameOf(*it) == sName) return valueOf(*it);
    }
    return std::string();
}

void Parameters::set(const std::string& sName, const std::string& sValue) {
    remove(sName);
    m_oTexts.push_back(sName + "=" + sValue);
}

void Parameters::remove(const std::string& sName) {
    m_oTexts.erase(std::remove_if(m_oTexts.begin(), m_oTexts.end(),
                                  [&](const std::string& sText) { return nameOf(sText) == sName; }),
                   m_oTexts.end());
}

std::vector<std::pair<std::string, std::string>> Parameters::pairs() const {
    std::vector<std::pair<std::string, std::string>> oPairs;
    for (const std::string& sText : m_oTexts) oPairs.emplace_back(nameOf(sText), valueOf(sText));
    return oPairs;
}
