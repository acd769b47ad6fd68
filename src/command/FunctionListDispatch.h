#pragma once

#include "vornsupt/VornString.h"
#include "zetcs/FunctionDispatch.h"

// The function "list-da-functions": lists the functions registered in the global factory.
class FunctionListDispatch : public zet::DataAccess::FunctionDispatch<VornSupport::VornString> {
public:
    // One "\t<Function name='NAME' />" line per registered name except "list-da-functions", in
    // registration order, inside a Functions element; the parameters are ignored.
    VornSupport::VornString execute(
        const VornSupport::VornProperties<VornSupport::VornString>& oParameters) override;
};
