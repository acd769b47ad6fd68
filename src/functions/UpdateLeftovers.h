#pragma once

#include <functional>

#include "sys/ScopedFd.h"
#include "vornsupt/VornString.h"

class ExclusiveUpdateLock;

// What a call of this library that was killed can leave behind, and its removal by the next call.
// Only files this library makes are touched, recognised by name, kind and owner:
//
// - the running log of an update that had already committed its finished log (the update id's
//   log, finished and at least as new) but was stopped before it removed the running one;
// - temporary files of interrupted saves in /var/log (sys::AtomicFileWriter's temporary names, and
//   "<name>.xml.tmp.XXXXXX" of earlier versions) and the package log XUP.log;
// - extraction directories /var/tmp/zipXXXXXX that no live call holds (see holdExtractionDirectory)
//   and the running log does not name;
// - private directories of verified copies /var/tmp/kivo-verified-XXXXXX that no live call holds
//   (see VerifiedBundleFiles);
// - the boot-time resume service when no running log is left for it to resume.
//
// An interrupted update (a running log with packages recorded as running) is never touched here:
// resume finishes it, clean discards it.
class UpdateLeftovers {
public:
    // Removes the leftovers, the boot-time service through fnRemoveService. Nothing happens unless
    // oLock is held, so that no call of this library is saving a log, running a package or
    // finishing an update meanwhile.
    static void remove(const ExclusiveUpdateLock& oLock, const std::function<void()>& fnRemoveService);
    // Removes the private directories of verified copies that no live call holds; needs no lock
    // (validate, which takes none, calls it). remove() does this as well.
    static void removeVerifiedCopies();
    // True when remove() may find something to do besides the package log; reads only, and needs
    // no lock.
    static bool present();

    // Marks the extraction directory sDirectory as in use for as long as the returned descriptor is
    // open, so that remove() in another process leaves it alone. Returns an invalid descriptor when
    // the directory is not there (any more).
    static sys::ScopedFd holdExtractionDirectory(const VornSupport::VornString& sDirectory);
};
