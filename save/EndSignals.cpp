// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndSignals.h"

namespace tesilka {

namespace {

constexpr int Ending[] = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t caught = 0;

extern "C" void Note(int signal)
{
    caught = signal;
}

} // namespace

EndSignals::EndSignals()
{
    caught = 0;
    for (int i = 0; i < 3; ++i) {
        struct sigaction action { };
        action.sa_handler = Note;
        sigemptyset(&action.sa_mask);
        if (::sigaction(Ending[i], nullptr, &previous_[i]) == 0
            && previous_[i].sa_handler != SIG_IGN)
            installed_[i] = ::sigaction(Ending[i], &action, nullptr) == 0;
    }
}

EndSignals::~EndSignals()
{
    for (int i = 0; i < 3; ++i)
        if (installed_[i])
            ::sigaction(Ending[i], &previous_[i], nullptr);
    if (caught != 0)
        std::raise(caught);
}

bool EndSignals::Caught()
{
    return caught != 0;
}

} // namespace tesilka
