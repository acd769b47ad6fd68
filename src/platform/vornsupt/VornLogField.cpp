#include "vornsupt/VornLogField.h"

#include <algorithm>
#include <cstring>

namespace VornSupport {

namespace {

std::vector<VornLogField*>& liveFields() {
    thread_local std::vector<VornLogField*> oFields;
    return oFields;
}

}  // namespace

VornLogField::VornLogField(const char* pszName, VornString sValue)
    : m_pszName(pszName), m_sValue(std::move(sValue)) {
    liveFields().push_back(this);
}

VornLogField::~VornLogField() {
    std::vector<VornLogField*>& oFields = liveFields();
    const auto it = std::find(oFields.rbegin(), oFields.rend(), this);
    if (it != oFields.rend()) oFields.erase(std::next(it).base());
}

void VornLogField::assign(const char* pszName, const VornString& sValue) {
    std::vector<VornLogField*>& oFields = liveFields();
    for (auto it = oFields.rbegin(); it != oFields.rend(); ++it) {
        if (std::strcmp((*it)->m_pszName, pszName) == 0) {
            (*it)->m_sValue = sValue;
            return;
        }
    }
}

std::vector<std::pair<VornString, VornString>> VornLogField::current() {
    std::vector<std::pair<VornString, VornString>> oResult;
    const std::vector<VornLogField*>& oFields = liveFields();
    for (size_t i = 0; i < oFields.size(); ++i) {
        const bool bHidden = std::any_of(
            oFields.begin() + static_cast<std::ptrdiff_t>(i) + 1, oFields.end(),
            [&](const VornLogField* p) { return std::strcmp(p->m_pszName, oFields[i]->m_pszName) == 0; });
        if (!bHidden && !oFields[i]->m_sValue.empty()) {
            oResult.emplace_back(oFields[i]->m_pszName, oFields[i]->m_sValue);
        }
    }
    return oResult;
}

}  // namespace VornSupport
