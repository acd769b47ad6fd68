#pragma once

#include <map>
#include <utility>
#include <vector>

#include "vornsupt/VornException.h"
#include "vornsupt/VornString.h"

namespace VornSupport {

// A list of name=value parameters. Names are matched exactly (case-sensitive). A name given
// twice keeps the last value. A text without the separator is a name with an empty value.
template <class S>
class VornProperties {
public:
    void addProperty(const S& sText, typename S::value_type cSeparator) {
        const auto nPos = sText.find(cSeparator);
        if (nPos == S::npos) {
            setProperty(sText, S());
        } else {
            setProperty(sText.substr(0, nPos), sText.substr(nPos + 1));
        }
    }

    void setProperty(const S& sName, const S& sValue) {
        auto it = m_oValues.find(sName);
        if (it == m_oValues.end()) {
            m_oNames.push_back(sName);
            m_oValues.emplace(sName, sValue);
        } else {
            it->second = sValue;
        }
    }

    bool getPropertyValue(const S& sName, S& sValue) const {
        auto it = m_oValues.find(sName);
        if (it == m_oValues.end()) return false;
        sValue = it->second;
        return true;
    }

    // The value, or sDefault when the name is absent.
    S getProperty(const S& sName, const S& sDefault) const {
        auto it = m_oValues.find(sName);
        return it == m_oValues.end() ? sDefault : it->second;
    }

    // The value; throws VornPropertyNotFound(name) when the name is absent.
    S getProperty(const S& sName) const {
        auto it = m_oValues.find(sName);
        if (it == m_oValues.end()) throw VornPropertyNotFound(sName);
        return it->second;
    }

    // Names in the order they were first added.
    const std::vector<S>& names() const { return m_oNames; }

private:
    std::vector<S> m_oNames;
    std::map<S, S> m_oValues;
};

}  // namespace VornSupport
