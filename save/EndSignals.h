// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>

namespace tesilka {

// While it lives, SIGTERM, SIGINT and SIGHUP (a logout, a Ctrl+C, a closed terminal) only note
// that the program must end, so that a save can stop and clean up first; then they are let
// through. A signal the program ignores stays ignored.
class EndSignals {
public:
    EndSignals();
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;
    ~EndSignals();

    static bool Caught();

private:
    struct sigaction previous_[3] {};
    bool installed_[3] {};
};

} // namespace tesilka
