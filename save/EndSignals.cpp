// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndSignals.h"

#include "SavePolicy.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tesilka {

namespace {

constexpr std::array Ending {
    SIGTERM,
    SIGINT,
    SIGHUP,
    SIGQUIT,
    SIGUSR1,
    SIGUSR2,
    SIGALRM,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
};

struct State {
    std::mutex mutex;
    int holders = 0;
    std::array<struct sigaction, Ending.size()> previous {};
    std::array<bool, Ending.size()> installed {};
    int pipe[2] {-1, -1};
};

State &Signals()
{
    // Never destroyed: a signal may come while the program's static objects go.
    static auto *state = new State;
    return *state;
}

std::atomic<int> caught {0};
int noted = -1; // the write end of the pipe, for the handler

extern "C" void Note(int signal)
{
    const int saved = errno;
    caught = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t told = ::write(noted, &byte, 1);
    errno = saved;
}

// Under the state's mutex.
void Install(State &state)
{
    for (std::size_t i = 0; i < Ending.size(); ++i) {
        struct sigaction action { };
        action.sa_handler = Note;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (!state.installed[i] && ::sigaction(Ending[i], nullptr, &state.previous[i]) == 0
            && state.previous[i].sa_handler != SIG_IGN)
            state.installed[i] = ::sigaction(Ending[i], &action, nullptr) == 0;
    }
}

void Restore(State &state)
{
    for (std::size_t i = 0; i < Ending.size(); ++i)
        if (state.installed[i])
            state.installed[i] = ::sigaction(Ending[i], &state.previous[i], nullptr) != 0;
}

// Where a signal is acted on: not in its handler, which may not wait for a worker.
void Watch(int from)
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(from, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        const int signal = byte;
        SavePolicy::FinishAll();
        State &state = Signals();
        {
            const std::lock_guard lock(state.mutex);
            Restore(state);
        }
        // As it would have come: the program ends by it, or its own handler runs.
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(signal);
        const std::lock_guard lock(state.mutex);
        caught = 0;
        if (state.holders > 0)
            Install(state);
        SavePolicy::EndOver();
    }
}

} // namespace

void EndSignals::Hold()
{
    State &state = Signals();
    const std::lock_guard lock(state.mutex);
    if (state.pipe[0] < 0) {
        if (::pipe(state.pipe) != 0)
            return;
        for (const int fd : state.pipe)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        noted = state.pipe[1];
        // The signals come to the other threads: this one only waits for word of them.
        sigset_t all;
        sigset_t kept;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &kept);
        bool watched = true;
        try {
            std::thread(Watch, state.pipe[0]).detach();
        } catch (const std::system_error &) {
            watched = false; // no thread to act on them: the signals stay as they were
        }
        ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
        if (!watched) {
            for (int &fd : state.pipe)
                ::close(std::exchange(fd, -1));
            return;
        }
    }
    if (state.holders++ == 0)
        Install(state);
}

void EndSignals::Release()
{
    State &state = Signals();
    const std::lock_guard lock(state.mutex);
    if (state.holders > 0 && --state.holders == 0 && caught == 0)
        Restore(state);
}

bool EndSignals::Caught()
{
    return caught != 0;
}

} // namespace tesilka
