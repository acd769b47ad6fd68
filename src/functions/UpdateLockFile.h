#pragma once

// The exclusive-update lock file: the library holds it while an update, resume or clean runs; the
// launcher only looks whether it is held. Header only, shared by both.
constexpr char kUpdateLockFileName[] = "/var/lock/kivo.tmp";
