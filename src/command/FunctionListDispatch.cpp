#include "command/FunctionListDispatch.h"

#include "vornsupt/VornObjectFactory.h"

using namespace VornSupport;

namespace {

const char kOwnName[] = "list-da-functions";

const VornObjectFactoryCreator<FunctionListDispatch> oRegistration(kOwnName);

}  // namespace

VornString FunctionListDispatch::execute(const VornProperties<VornString>& /*oParameters*/) {
    VornString sList = "\n<Functions>\n";
    // The registration above holds the factory for as long as this class can be made.
    const VornObjectFactory* pFactory = GlobalObject<VornObjectFactory>::get();
    for (const VornString& sName : pFactory->getRegisteredClasses()) {
        if (sName == kOwnName) continue;
        sList += "\t<Function name='" + sName + "' />\n";
    }
    sList += "</Functions>\n";
    return sList;
}
