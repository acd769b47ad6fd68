#include "xmllog/XMLAllocationFailure.h"

#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

void throwXMLAllocationFailure(const char* pszMethod, const char* pszWhat) {
    VLOG(1) << pszMethod << ": could not create " << pszWhat;
    throw VornException(VornString(pszMethod) + ": unable to allocate " + pszWhat, kXMLAllocationFailure);
}
