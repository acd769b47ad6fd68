// A libzetintf.so.3 that lacks the VornNNNotify entry point; loading it must work, notifying not.
#include "RecordFile.h"

extern "C" int VornNNNotifyRenamed(const char* pszMessage) {
    recording::append({"VornNNNotifyRenamed", recording::escape(pszMessage)});
    return 0;
}
