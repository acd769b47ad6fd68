#pragma once

#include <memory>

#include "vornsupt/VornProperties.h"
#include "vornsupt/VornString.h"
#include "xmllog/BAXMLDoc.h"
#include "zetcs/FunctionDispatch.h"

class Bundle;
class ResumeFunctionService;

// The function "resume": continues the update pending in /var/log/BAUpdate.xml after a reboot.
// The rest of the bundle runs on a worker thread started through the service facility while
// execute() waits; the update then ends as an update does, with another reboot when packages
// still need one, or with the log finished and the boot-time service removed. Called while the
// boot that asked for the reboot still runs (the recorded boot identifier is the current one), it
// runs nothing, leaves the log and the service as they are and answers with the stored status.
class ResumeFunctionDispatch : public zet::DataAccess::FunctionDispatch<VornSupport::VornString> {
public:
    ResumeFunctionDispatch();
    ~ResumeFunctionDispatch() override;

    // The update log's root element, in every outcome.
    VornSupport::VornString execute(
        const VornSupport::VornProperties<VornSupport::VornString>& parameters) override;

    // The worker thread's work: runs the rest of the bundle from the loaded log. Never throws, and
    // stops the service on every path, which lets execute() go on.
    void restart();

private:
    // Loads the pending log and resumes it, unless it is another update or the boot that asked for
    // the reboot still runs. bRemoveService tells endCall() whether the boot-time service goes;
    // it keeps its value when a later step throws.
    void resumePendingUpdate(const VornSupport::VornProperties<VornSupport::VornString>& parameters,
                             bool& bRemoveService);
    // Runs the rest of the bundle on the worker and waits for it.
    void runPendingUpdate(bool& bRemoveService);
    // Finishes the log when the call owns it, removes the service when asked, releases the lock.
    void endCall(bool bRemoveService);
    void runRemainingBundle();
    // True when the stored bundle location is gone; the status then says what that means.
    bool bundleLocationGone();
    // Applies the decision after a bundle run: nothing more, finish, or reboot for another resume.
    void endBundleRun(Bundle& oBundle, int rc, int nRebootCount);
    // Saves the pending log and reboots; without a saved log it ends the update as failed instead.
    void rebootForNextResume(Bundle& oBundle);
    // An update ending without its bundle definition cannot claim that every package applied.
    void markUnknownPackages(const Bundle& oBundle);
    void notifyEnd(Bundle& oBundle);

    std::unique_ptr<ResumeFunctionService> m_oService;
    BAXMLDoc m_oDoc;
    bool m_bCleanup;
};
