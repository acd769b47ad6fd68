#include "vornsupt/VornObjectBase.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace VornSupport {

VornObjectBase::~VornObjectBase() = default;

long VornObjectBase::addRef() { return ++m_nRefCount; }

long VornObjectBase::release() {
    const long nCount = --m_nRefCount;
    if (nCount <= 0) delete this;
    return nCount;
}

VornString VornObjectBase::getClassName() const {
    int nStatus = 0;
    std::unique_ptr<char, void (*)(void*)> pName(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &nStatus), std::free);
    VornString sName = (nStatus == 0 && pName) ? VornString(pName.get()) : VornString(typeid(*this).name());
    // Normalised: template arguments and namespace qualifiers dropped.
    const auto nTemplate = sName.find('<');
    if (nTemplate != VornString::npos) sName.erase(nTemplate);
    const auto nScope = sName.rfind("::");
    if (nScope != VornString::npos) sName.erase(0, nScope + 2);
    return sName;
}

}  // namespace VornSupport
