#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "vornsupt/VornObjectBase.h"
#include "vornsupt/VornString.h"

namespace VornSupport {

class VornObjectFactory;

// One registration per class name: knows how to make a new object of its class.
class VornObjectFactoryRegistration {
public:
    virtual ~VornObjectFactoryRegistration();
    // A new object with its count already raised to 1.
    virtual VornObjectBase* construct() = 0;
};

// Maps class names to registrations. Thread-safe.
class VornObjectFactory {
public:
    VornObjectFactory();
    ~VornObjectFactory();
    VornObjectFactory(const VornObjectFactory&) = delete;
    VornObjectFactory& operator=(const VornObjectFactory&) = delete;

    // A later add of a registered name replaces the registration but keeps its place in the list.
    void add(const VornString& sName, VornObjectFactoryRegistration* pRegistration);
    // True when the name was registered.
    bool remove(const VornString& sName);
    // A counted new object (count 1), or null when no class of that name is registered.
    VornObjectBase* construct(const VornString& sName);
    // Every registered name, in the order of registration.
    std::vector<VornString> getRegisteredClasses() const;

private:
    mutable std::mutex m_oMutex;
    std::vector<VornString> m_oOrder;
    std::map<VornString, VornObjectFactoryRegistration*> m_oRegistrations;
};

// A process-wide object shared by several modules: the first user creates it, each user holds
// one count, and the user that brings the count to zero destroys it. The storage is per binary
// that instantiates the template (one libkivo.so has one global factory).
template <class T>
class GlobalObject {
public:
    static T& acquire() {
        std::lock_guard<std::mutex> oLock(mutex());
        if (pointer() == nullptr) pointer() = new T();
        ++count();
        return *pointer();
    }
    static void release() {
        std::lock_guard<std::mutex> oLock(mutex());
        if (count() > 0 && --count() == 0) {
            delete pointer();
            pointer() = nullptr;
        }
    }
    // The object, or null when no user holds it.
    static T* get() {
        std::lock_guard<std::mutex> oLock(mutex());
        return pointer();
    }

private:
    static T*& pointer() {
        static T* pObject = nullptr;
        return pObject;
    }
    static long& count() {
        static long nCount = 0;
        return nCount;
    }
    static std::mutex& mutex() {
        static std::mutex oMutex;
        return oMutex;
    }
};

// The static registration of one class T under a name in the global factory. Made while the
// module's static objects are built; its destructor removes the name again at unload.
template <class T>
class VornObjectFactoryCreator : public VornObjectFactoryRegistration {
public:
    explicit VornObjectFactoryCreator(const VornString& sClassName)
        : m_sClassName(sClassName), m_oFactory(GlobalObject<VornObjectFactory>::acquire()) {
        m_oFactory.add(m_sClassName, this);
    }
    ~VornObjectFactoryCreator() override {
        m_oFactory.remove(m_sClassName);
        GlobalObject<VornObjectFactory>::release();
    }
    VornObjectBase* construct() override {
        T* pObject = new T();
        pObject->addRef();
        return pObject;
    }

private:
    VornString m_sClassName;
    VornObjectFactory& m_oFactory;
};

}  // namespace VornSupport
