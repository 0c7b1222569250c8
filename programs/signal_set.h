// A set of signals made from a list of them, as sigprocmask, ppoll and
// sigsuspend take it: the host's stop signals, the scratch directory's
// guarded ones.
#pragma once

#include <csignal>
#include <span>

// The signals of list as one set.
inline sigset_t signal_set_of(std::span<const int> list)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : list) {
        sigaddset(&set, sig);
    }
    return set;
}
