#include "kivo/kivo.h"

#include "command/KivoCommand.h"

#define KIVO_EXPORT __attribute__((visibility("default")))

extern "C" {

KIVO_EXPORT char* kivo_sendCmd(int numNVPair, char** ppNVPair) {
    return KivoCommand::sendCmd(numNVPair, ppNVPair);
}

KIVO_EXPORT void kivo_freeData(char* pData) { KivoCommand::freeData(pData); }

}  // extern "C"
