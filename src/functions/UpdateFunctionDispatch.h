#pragma once

#include "vornsupt/VornProperties.h"
#include "vornsupt/VornString.h"
#include "zetcs/FunctionDispatch.h"

// The function "update": applies a bundle from end to end in one call, under the exclusive-update
// lock. Refuses to start while an earlier update is pending, records the parameters in a fresh
// /var/log/BAUpdate.xml, runs the bundle, and then either finishes (the log is renamed after the
// update id, or deleted) or, when packages need a reboot and "reboot" is "true", installs the
// boot-time resume service and restarts the machine, leaving the log for the resume.
class UpdateFunctionDispatch : public zet::DataAccess::FunctionDispatch<VornSupport::VornString> {
public:
    UpdateFunctionDispatch() = default;
    ~UpdateFunctionDispatch() override;

    // The update log's root element, in every outcome; its SMStatus tells how the update went.
    VornSupport::VornString execute(
        const VornSupport::VornProperties<VornSupport::VornString>& parameters) override;
};
