#pragma once

#include <atomic>

#include "vornsupt/VornString.h"

namespace VornSupport {

// Reference-counted base of objects made by the class factory. A new object has count 0;
// release() destroys the object when the count drops to 0.
class VornObjectBase {
public:
    VornObjectBase() = default;
    virtual ~VornObjectBase();
    VornObjectBase(const VornObjectBase&) = delete;
    VornObjectBase& operator=(const VornObjectBase&) = delete;

    virtual long addRef();
    virtual long release();
    // The dynamic type's name, demangled and without namespace qualifiers.
    virtual VornString getClassName() const;

private:
    std::atomic<long> m_nRefCount{0};
};

}  // namespace VornSupport
