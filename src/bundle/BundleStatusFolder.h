#pragma once

#include <functional>

// Folds the status codes of the packages of one run, in run order, into the bundle's status
// code: 0 when all succeeded; 3073 or 3074 when packages need a reboot (3074 wins once set); 3072
// for a failure; 3085 for failures with continueOnFailure; 3084 for a failure together with a
// reboot (a signature failure counts as a failure there); 3088, 3092 and 3093 as the last such
// package reported unless a failure (3072, 3084, 3085, 3092) was recorded before; 3086 and 3087
// when nothing more important was recorded before them. Other codes leave the status as it is.
class BundleStatusFolder {
public:
    BundleStatusFolder() = default;

    // Folds one package's code in. fnContinueOnFailure is asked only for a failure before any
    // reboot request. Returns whether the package counts as done for the progress.
    bool fold(int nCode, const std::function<bool()>& fnContinueOnFailure);
    int status() const { return m_nStatus; }

private:
    bool failureRecorded() const;

    int m_nStatus = 0;
    bool m_bReboot = false;
};
