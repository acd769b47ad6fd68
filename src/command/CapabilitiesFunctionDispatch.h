#pragma once

#include "vornsupt/VornString.h"
#include "zetcs/FunctionDispatch.h"

// The function "capabilities": names the update options and functions this library offers.
class CapabilitiesFunctionDispatch : public zet::DataAccess::FunctionDispatch<VornSupport::VornString> {
public:
    // The fixed capabilities text; the parameters are ignored.
    VornSupport::VornString execute(
        const VornSupport::VornProperties<VornSupport::VornString>& oParameters) override;
};
