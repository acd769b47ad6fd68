#ifndef KIVO_KIVO_H
#define KIVO_KIVO_H

/* The entry points of libkivo.so. */

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the function named by the parameter zetcmd=NAME among the numNVPair name=value texts
 * and returns its answer (as a rule the XML root element of an update log), or a null pointer
 * when there is no answer. Every non-null answer must be handed back to kivo_freeData. */
char* kivo_sendCmd(int numNVPair, char** ppNVPair);

/* Releases an answer of kivo_sendCmd; a null pointer is ignored. */
void kivo_freeData(char* pData);

#ifdef __cplusplus
}
#endif

#endif
