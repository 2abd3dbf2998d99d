// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tesilka {

// While a save's worker lives, the signals that ask the program to end (a logout, a Ctrl+C, a
// closed terminal, a timer, a CPU limit, a power failure: TERM, INT, HUP, QUIT, USR1, USR2, ALRM,
// VTALRM, PROF, XCPU, PWR) only note it. A thread of their own then finishes or undoes every save
// and lets the signal through as it would have come. A signal the program ignores stays ignored.
// Nothing to hold on Windows, which has none of them.
class EndSignals {
public:
    EndSignals() { Hold(); }
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;
    ~EndSignals() { Release(); }

#ifdef _WIN32
    static void Hold() { }
    static void Release() { }
    static bool Caught()
    {
        return false;
    }
#else
    static void Hold();
    static void Release();
    // A signal has come and the saves are being ended.
    static bool Caught();
#endif
};

} // namespace tesilka
