#include "vornsupt/VornException.h"

#include "vornsupt/VornStringUtilities.h"

namespace VornSupport {

VornException::VornException(const VornString& sMessage, int nCode) : m_sMessage(sMessage), m_nCode(nCode) {}

VornException::VornException(const VornUString& sMessage, int nCode)
    : m_sMessage(VornStringUtilities::narrow(sMessage, VornLocaleFactory::getDefaultLocale(true))),
      m_nCode(nCode) {}

VornException::~VornException() = default;

VornUString VornException::getMessage() const {
    return VornStringUtilities::widen(m_sMessage, VornLocaleFactory::getDefaultLocale(true));
}

VornPropertyNotFound::VornPropertyNotFound(const VornString& sName) : VornException(sName, 0) {}

VornPropertyNotFound::~VornPropertyNotFound() = default;

}  // namespace VornSupport
