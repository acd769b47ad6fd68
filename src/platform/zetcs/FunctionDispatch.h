#pragma once

#include "vornsupt/VornObjectBase.h"
#include "vornsupt/VornProperties.h"

namespace zet {
namespace DataAccess {

// A named function of the host's data-access interface.
template <class S>
class FunctionDispatch : public VornSupport::VornObjectBase {
public:
    ~FunctionDispatch() override = default;
    virtual S execute(const VornSupport::VornProperties<S>& oParameters) = 0;
};

}  // namespace DataAccess
}  // namespace zet
