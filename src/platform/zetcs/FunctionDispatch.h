#pragma once

#include "vornsupt/VornObjectBase.h"
#include "vornsupt/VornProperties.h"

namespace zet {
namespace DataAccess {

// A named function of the host's data-access interface. The library registers one subclass per
// function name ("update", "resume", ...) in the object factory; kivo_sendCmd makes one object per
// call, calls execute() once and destroys it.
template <class S>
class FunctionDispatch : public VornSupport::VornObjectBase {
public:
    ~FunctionDispatch() override = default;
    // Performs the function with the caller's name=value parameters and returns its answer: for
    // the update functions the update log's root element as text, for the self-describing ones a
    // fixed listing. Errors are part of the answer (a status code in it); execute() throws only what
    // its subclass documents, never for a failure of the function itself.
    // REQUIRES: oParameters stays unchanged for the duration of the call.
    virtual S execute(const VornSupport::VornProperties<S>& oParameters) = 0;
};

}  // namespace DataAccess
}  // namespace zet
