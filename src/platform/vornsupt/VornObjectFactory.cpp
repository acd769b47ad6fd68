#include "vornsupt/VornObjectFactory.h"

#include <algorithm>

namespace VornSupport {

VornObjectFactoryRegistration::~VornObjectFactoryRegistration() = default;

VornObjectFactory::VornObjectFactory() = default;
VornObjectFactory::~VornObjectFactory() = default;

void VornObjectFactory::add(const VornString& sName, VornObjectFactoryRegistration* pRegistration) {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_oRegistrations.count(sName) == 0) m_oOrder.push_back(sName);
    m_oRegistrations[sName] = pRegistration;
}

bool VornObjectFactory::remove(const VornString& sName) {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_oRegistrations.erase(sName) == 0) return false;
    m_oOrder.erase(std::remove(m_oOrder.begin(), m_oOrder.end(), sName), m_oOrder.end());
    return true;
}

VornObjectBase* VornObjectFactory::construct(const VornString& sName) {
    VornObjectFactoryRegistration* pRegistration = nullptr;
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        auto it = m_oRegistrations.find(sName);
        if (it == m_oRegistrations.end()) return nullptr;
        pRegistration = it->second;
    }
    return pRegistration->construct();
}

std::vector<VornString> VornObjectFactory::getRegisteredClasses() const {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return m_oOrder;
}

}  // namespace VornSupport
