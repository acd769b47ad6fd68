#pragma once

#include "vornsupt/VornProperties.h"
#include "vornsupt/VornString.h"
#include "zetcs/FunctionDispatch.h"

// The function "clean": removes what an update left behind (the running log with the extraction
// directory it names, the log stored under updateid, the boot-time service), under the
// exclusive-update lock; while an update holds the lock nothing is removed and the answer is 3077.
class CleanFunctionDispatch : public zet::DataAccess::FunctionDispatch<VornSupport::VornString> {
public:
    CleanFunctionDispatch() = default;
    ~CleanFunctionDispatch() override;

    // A small BundleLog root element whose SMStatus says whether the clean-up ran.
    VornSupport::VornString execute(
        const VornSupport::VornProperties<VornSupport::VornString>& props) override;
};
