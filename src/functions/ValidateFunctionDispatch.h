#pragma once

#include "vornsupt/VornProperties.h"
#include "vornsupt/VornString.h"
#include "zetcs/FunctionDispatch.h"

// The function "validate": checks a bundle without applying it. The bundle's location is resolved
// as for an update (a zipped bundle is extracted into its own temporary directory, removed again
// before the answer), the package list is built from the definition, and the bundle is checked
// against this operating system, this server model and the presence of its package files. Takes
// no lock and writes no file under /var/log.
class ValidateFunctionDispatch : public zet::DataAccess::FunctionDispatch<VornSupport::VornString> {
public:
    ValidateFunctionDispatch() = default;
    ~ValidateFunctionDispatch() override;

    // A BundleLog root element whose SMStatus is the validation result, also after an error.
    VornSupport::VornString execute(
        const VornSupport::VornProperties<VornSupport::VornString>& props) override;
};
