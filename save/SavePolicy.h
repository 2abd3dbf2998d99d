// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileSave.h"
#include "FileSystem.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tesilka {

// What a save decides, over whichever system's layer: replace or in place, what is checked
// before a byte changes, what is kept for an undo, and what a stop or a failure leaves.
//
// The system calls run on a worker thread of their own; the caller's thread only waits and asks
// its progress function, so that it stays free to paint and answer however long a call takes.
class SavePolicy {
public:
    // Runs a whole save. Where the caller stops it while nothing of the old file has changed,
    // it returns at once, even while a system call is still blocked: the worker then removes
    // what it made, and the layer lives until it has.
    static std::optional<SaveFailure> Run(std::shared_ptr<FileSystem> system,
        std::string_view contents, std::chrono::milliseconds patience,
        const SaveProgress &progress);

    // Finishes or undoes every save under way, as the program ends (exit(), a signal): each is
    // stopped, and waited for unless it is held up in a write or a flush that cannot touch the
    // old file; the names such a save made are taken away from here, and its worker makes no
    // new one. The callers of Run() stay in it until EndOver(), so that none of them goes on
    // with a program that is ending.
    static void FinishAll();
    // The program lives on after all (a signal's own handler did not end it).
    static void EndOver();

    // How far a save has come, from its own thread's side.
    enum class Stage {
        Untouched, // the old file is as it was: a stop may leave the worker behind
        Changing, // the old file is being written: a stop is undone before the save ends
        Committed, // nothing is left to stop
    };

    SavePolicy(const SavePolicy &) = delete;
    SavePolicy &operator=(const SavePolicy &) = delete;

    struct Shared; // what the caller's thread and the worker share

private:
    explicit SavePolicy(Shared &shared);

    std::optional<SaveFailure> save();
    std::optional<SaveFailure> decide();
    std::optional<SaveFailure> saveStream();
    std::optional<SaveFailure> replaceWithTemporary(bool &possible);
    std::optional<SaveFailure> writeInPlace();
    std::optional<SaveFailure> writeAll(
        FileSystem::File file, std::uint64_t offset, std::string_view bytes, bool stoppable);
    std::optional<SaveFailure> lock(std::uint64_t &size);
    int flush(FileSystem::File file);
    void undo(const std::string &old, std::uint64_t length);
    // Moves to `stage` unless a stop came first; false then.
    bool enter(Stage stage);
    bool stopped() const;
    // What a call may do to the folder's names: Plain ones none, Naming ones may make one (they
    // are not begun once the program is ending), Cleaning ones take one away.
    enum class Kind { Plain, Naming, Cleaning };
    template<typename Call> int call(Call &&function, Kind kind = Kind::Plain);
    // The save made the target, so that a failure takes it away again.
    bool madeTarget() const;

    Shared &shared_;
    FileSystem &system_;
    std::string_view contents_;
    OpenedFile opened_;
};

} // namespace tesilka
