#include "command/CapabilitiesFunctionDispatch.h"

#include "vornsupt/VornObjectFactory.h"

using namespace VornSupport;

namespace {

const VornObjectFactoryCreator<CapabilitiesFunctionDispatch> oRegistration("capabilities");

}  // namespace

VornString CapabilitiesFunctionDispatch::execute(const VornProperties<VornString>& /*oParameters*/) {
    return "<Capabilities>\n"
           "\t<force/>\n"
           "\t<ignore/>\n"
           "\t<reboot/>\n"
           "\t<resume/>\n"
           "\t<installparams/>\n"
           "\t<continueonfailure/>\n"
           "</Capabilities>\n";
}
