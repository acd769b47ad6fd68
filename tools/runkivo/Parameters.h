#pragma once

#include <string>
#include <utility>
#include <vector>

// The NAME=VALUE texts handed to the library, with the lookup rules the library applies: names
// match exactly, a name given twice keeps its last value, a text without "=" is a name with an
// empty value.
class Parameters {
public:
    Parameters() = default;
    explicit Parameters(std::vector<std::string> oTexts) : m_oTexts(std::move(oTexts)) {}

    bool has(const std::string& sName) const;
    // The value the library would see, "" when the name is absent.
    std::string value(const std::string& sName) const;
    // Replaces every text of that name with one NAME=VALUE at the end.
    void set(const std::string& sName, const std::string& sValue);
    void remove(const std::string& sName);

    const std::vector<std::string>& texts() const { return m_oTexts; }
    // Every text as a name and a value, in order.
    std::vector<std::pair<std::string, std::string>> pairs() const;

private:
    std::vector<std::string> m_oTexts;
};
