#pragma once

#include "vornsupt/VornProperties.h"
#include "vornsupt/VornString.h"
#include "zetcs/FunctionDispatch.h"

// The function "progress": answers with the log of the update asked for (by update id, else the
// running one). The log of an interrupted update that nobody runs any more (not stable, lock
// free) is removed, with its extraction directory and the boot-time service, and the answer is
// 3080. Never starts, changes or resumes an update.
class ProgressFunctionDispatch : public zet::DataAccess::FunctionDispatch<VornSupport::VornString> {
public:
    ProgressFunctionDispatch() = default;
    ~ProgressFunctionDispatch() override;

    // A BundleLog root element (without internal attributes), also after an error.
    VornSupport::VornString execute(
        const VornSupport::VornProperties<VornSupport::VornString>& props) override;
};
