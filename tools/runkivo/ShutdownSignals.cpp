#include "ShutdownSignals.h"

#include <pthread.h>
#include <signal.h>

void ShutdownSignals::holdUntilExit() {
    sigset_t oSignals;
    sigemptyset(&oSignals);
    sigaddset(&oSignals, SIGTERM);
    sigaddset(&oSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &oSignals, nullptr);
}
