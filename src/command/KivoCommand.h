#pragma once

// Command entry: turns the host's name=value texts into one call of the function registered
// under the value of "zetcmd" in the global factory.
//
// Functions register themselves while libkivo's static objects are built, one static object per
// function class:
//
//     static const VornSupport::VornObjectFactoryCreator<UpdateFunctionDispatch> oRegistration("update");
//
// The class derives from zet::DataAccess::FunctionDispatch<VornSupport::VornString>; its archive
// is linked whole into libkivo.so so that the registration object is kept.
class KivoCommand {
public:
    // The answer of the function, its text held until freeData() (handed over as the function made
    // it, not copied), or null when there is none:
    // no "zetcmd", no function of that name, an object that is no function, a function that threw
    // a VornException, or an empty answer. Other exceptions pass to the caller. A null entry of
    // ppNVPair is skipped.
    static char* sendCmd(int numNVPair, char** ppNVPair);
    // Releases an answer of sendCmd(); null, and a pointer that is no answer held, are ignored.
    static void freeData(char* pData);
};
