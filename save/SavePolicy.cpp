// SPDX-License-Identifier: GPL-3.0-or-later
#include "SavePolicy.h"

#include "EndSignals.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tesilka {

namespace {

// Small enough that a stop or a signal is seen within a few milliseconds on a slow disk.
constexpr std::size_t Piece = 64 * 1024;
// How often the caller is asked while the worker writes or waits.
constexpr std::chrono::milliseconds Tick {50};
// A call that has not come back in this long is taken as blocked.
constexpr std::chrono::milliseconds Blocked {500};

SaveFailure Failed(SaveFailure::Step step, int code)
{
    return {step, code};
}

const SaveFailure Stopped {SaveFailure::Step::Cancelled, 0};

bool Either(int code, int one, int other)
{
    return code != 0 && (code == one || code == other);
}

} // namespace

struct SavePolicy::Shared {
    Shared() { EndSignals::Hold(); }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;
    // The last to let go is the worker, also one left behind by a stop.
    ~Shared() { EndSignals::Release(); }

    std::shared_ptr<FileSystem> system;
    std::string contents; // the worker's own copy: it may outlive the caller's
    std::chrono::milliseconds patience;

    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable calls; // a call begun or ended, a stage entered, the save done
    std::atomic<std::size_t> written {0};
    std::atomic<bool> stop {false};
    // When the system call under way began, on the steady clock; 0 between calls.
    std::atomic<std::int64_t> callSince {0};
    Stage stage = Stage::Untouched; // under mutex
    std::optional<Kind> inCall; // under mutex
    bool ending = false; // under mutex: the program is ending, no new name is made
    bool made = false; // under mutex: the target is this save's, and goes on a failure
    bool done = false; // under mutex
    std::optional<SaveFailure> result; // under mutex
};

namespace {

// Every save whose worker lives, for the end of the program. Never destroyed: exit() needs it
// after the static objects have gone.
struct Saves {
    std::mutex mutex;
    std::condition_variable over;
    std::vector<std::weak_ptr<SavePolicy::Shared>> live;
    bool ending = false;
};

Saves &Live()
{
    static auto *saves = new Saves;
    return *saves;
}

bool Ending(const Saves &saves)
{
    return saves.ending || EndSignals::Caught();
}

void FinishAllAtExit()
{
    SavePolicy::FinishAll();
}

} // namespace

SavePolicy::SavePolicy(Shared &shared)
    : shared_(shared)
    , system_(*shared.system)
    , contents_(shared.contents)
{
}

std::optional<SaveFailure> SavePolicy::Run(std::shared_ptr<FileSystem> system,
    std::string_view contents, std::chrono::milliseconds patience, const SaveProgress &progress)
{
    const std::size_t total = contents.size();
    // Asked once before anything happens, so that a caller can stop a save before its first byte.
    if (progress && !progress(0, total, true))
        return Stopped;
    // However the program ends, exit() included, no save is left half done.
    static const bool finishedAtExit = std::atexit(FinishAllAtExit) == 0;
    (void)finishedAtExit;
    auto shared = std::make_shared<Shared>();
    shared->system = std::move(system);
    shared->contents.assign(contents);
    shared->patience = patience;
    Saves &saves = Live();
    {
        const std::lock_guard lock(saves.mutex);
        if (Ending(saves))
            return Stopped;
        std::erase_if(saves.live, [](const auto &save) { return save.expired(); });
        saves.live.push_back(shared);
    }
    // Whoever waits on a save returns only to a program that goes on.
    const auto returning = [&saves](std::optional<SaveFailure> result) {
        std::unique_lock lock(saves.mutex);
        saves.over.wait(lock, [&saves] { return !Ending(saves); });
        return result;
    };
    std::thread worker;
    try {
        worker = std::thread([shared] {
            shared->system->enterWorker();
            SavePolicy policy(*shared);
            auto result = policy.save();
            const std::lock_guard lock(shared->mutex);
            shared->result = result;
            shared->done = true;
            shared->changed.notify_all();
            shared->calls.notify_all();
        });
    } catch (const std::system_error &) {
        // Threads, like handles, run out for the whole program; nothing has been touched.
        return Failed(SaveFailure::Step::Open, shared->system->codes.outOfHandles);
    }

    std::unique_lock lock(shared->mutex);
    while (!shared->done) {
        shared->changed.wait_for(lock, Tick);
        if (shared->done)
            break;
        // Asked on every tick, also after a stop, so that the caller's windows are painted
        // while an undo runs.
        const bool stoppable = shared->stage != Stage::Committed;
        lock.unlock();
        const bool stopAsked = progress && !progress(shared->written, total, stoppable);
        const bool stop = stopAsked || shared->system->endAsked();
        lock.lock();
        if (stop && shared->stage != Stage::Committed)
            shared->stop = true;
        // A call blocked for good must not hold the window: the worker cleans up once it
        // returns, and nothing of the old file depends on it.
        const std::int64_t since = shared->callSince;
        if (shared->stop && shared->stage == Stage::Untouched && since != 0
            && std::chrono::steady_clock::now().time_since_epoch()
                    - std::chrono::steady_clock::duration(since)
                > Blocked) {
            worker.detach();
            lock.unlock();
            return returning(Stopped);
        }
    }
    lock.unlock();
    worker.join();
    return returning(shared->result);
}

void SavePolicy::FinishAll()
{
    Saves &saves = Live();
    std::vector<std::shared_ptr<Shared>> live;
    {
        const std::lock_guard lock(saves.mutex);
        saves.ending = true;
        for (const auto &save : saves.live)
            if (auto shared = save.lock())
                live.push_back(std::move(shared));
    }
    for (const auto &shared : live) {
        std::unique_lock lock(shared->mutex);
        shared->stop = true;
        shared->ending = true;
        // An in-place write is undone, a rename finished, a name being made or taken away
        // waited for. A write or a flush of the temporary may never come back: its names go
        // from here instead.
        shared->calls.wait(lock, [&shared] {
            return shared->done
                || (shared->stage == Stage::Untouched && shared->inCall == Kind::Plain);
        });
        if (!shared->done) {
            shared->system->unnameTemporary();
            if (shared->made)
                shared->system->removeCreated();
        }
    }
}

void SavePolicy::EndOver()
{
    Saves &saves = Live();
    const std::lock_guard lock(saves.mutex);
    saves.ending = false;
    saves.over.notify_all();
}

bool SavePolicy::stopped() const
{
    return shared_.stop;
}

bool SavePolicy::enter(Stage stage)
{
    const std::lock_guard lock(shared_.mutex);
    if (shared_.stop && stage != Stage::Untouched)
        return false;
    shared_.stage = stage;
    shared_.calls.notify_all();
    return true;
}

template<typename Call> int SavePolicy::call(Call &&function, Kind kind)
{
    {
        const std::lock_guard lock(shared_.mutex);
        // Any answer but 0 will do: the save is stopped, and the program is ending.
        if (kind == Kind::Naming && shared_.ending)
            return system_.codes.timedOut;
        shared_.inCall = kind;
        shared_.callSince = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    shared_.calls.notify_all();
    const int code = function();
    {
        const std::lock_guard lock(shared_.mutex);
        shared_.inCall.reset();
        shared_.callSince = 0;
    }
    shared_.calls.notify_all();
    return code;
}

bool SavePolicy::madeTarget() const
{
    return opened_.created && opened_.size == 0 && !opened_.stream;
}

std::optional<SaveFailure> SavePolicy::save()
{
    std::optional<SaveFailure> failure;
    try {
        failure = decide();
    } catch (...) {
        // Memory that runs out in a layer fails the save; it must not end the program.
        system_.removeTemporary();
        failure = Failed(SaveFailure::Step::Write, system_.codes.noMemory);
    }
    // A file this save created is not left behind, empty or half written.
    if (failure && madeTarget())
        call(
            [&] {
                system_.close(FileSystem::File::Target);
                system_.removeCreated();
                return 0;
            },
            Kind::Cleaning);
    return failure;
}

std::optional<SaveFailure> SavePolicy::decide()
{
    if (const int code = call([&] { return system_.open(opened_); }, Kind::Naming))
        return Failed(SaveFailure::Step::Open, code);
    {
        const std::lock_guard lock(shared_.mutex);
        shared_.made = madeTarget();
    }
    if (opened_.stream)
        return saveStream();
    // A replace would go around the mark, as writing it would not.
    if (opened_.readOnly)
        return Failed(SaveFailure::Step::Open, system_.codes.refused);
    // Checked before a byte changes: a text the system would cut short.
    if (contents_.size() > system_.sizeLimit())
        return Failed(SaveFailure::Step::Write, system_.codes.tooLarge);
    if (stopped())
        return Stopped;
    // A temporary that takes the name would part the file from its other names, and needs the
    // folder and the file's rights to be like it.
    if (opened_.links == 1 && opened_.placeKnown && opened_.identityReadable) {
        bool possible = true;
        auto replaced = replaceWithTemporary(possible);
        if (possible)
            return replaced;
        shared_.written = 0;
    }
    return writeInPlace();
}

std::optional<SaveFailure> SavePolicy::saveStream()
{
    if (!enter(Stage::Changing))
        return Stopped;
    // A pipe or device waits on whoever is at its other end, who may never read again. So a
    // stream that takes no byte for the patience fails the save; a slow reader that keeps
    // taking bytes gets them all.
    using Clock = std::chrono::steady_clock;
    std::string_view left = contents_;
    auto deadline = Clock::now() + shared_.patience;
    while (!left.empty()) {
        if (stopped())
            return Stopped;
        std::size_t done = 0;
        const auto wait = std::min<std::chrono::milliseconds>(Tick,
            std::max(std::chrono::milliseconds(1),
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())));
        if (const int code = system_.writeStream(left, wait, done))
            return Failed(SaveFailure::Step::Write, code);
        if (done > 0) {
            left.remove_prefix(done);
            shared_.written += done;
            deadline = Clock::now() + shared_.patience;
        } else if (Clock::now() >= deadline) {
            return Failed(SaveFailure::Step::Write, system_.codes.timedOut);
        }
    }
    if (const int code = system_.close(FileSystem::File::Target))
        return Failed(SaveFailure::Step::Write, code);
    return std::nullopt;
}

std::optional<SaveFailure> SavePolicy::writeAll(
    FileSystem::File file, std::uint64_t offset, std::string_view bytes, bool stoppable)
{
    while (!bytes.empty()) {
        if (stoppable && stopped())
            return Stopped;
        std::size_t done = 0;
        const std::string_view piece = bytes.substr(0, Piece);
        if (const int code = call([&] { return system_.writeAt(file, offset, piece, done); }))
            return Failed(SaveFailure::Step::Write, code);
        if (done == 0) // a file that takes nothing and says nothing is full
            return Failed(SaveFailure::Step::Write, system_.codes.noRoom);
        bytes.remove_prefix(done);
        offset += done;
        shared_.written += done;
    }
    return std::nullopt;
}

int SavePolicy::flush(FileSystem::File file)
{
    const int code = call([&] { return system_.flush(file); });
    // Some file systems (FUSE, network ones) answer so where they keep nothing to flush.
    return Either(code, system_.codes.nothingToFlush, system_.codes.nothingToFlushToo) ? 0 : code;
}

// The normal way: the text goes to a temporary that then takes the file's name, so the old text
// stays whole until the new one is complete on disk. `possible` false: nothing changed, and the
// file must be written in place instead.
std::optional<SaveFailure> SavePolicy::replaceWithTemporary(bool &possible)
{
    using File = FileSystem::File;
    const auto &codes = system_.codes;
    if (const int code = call([&] { return system_.createTemporary(); }, Kind::Naming)) {
        // Handles run out for the whole program, not for this file: the user can close
        // something and try again.
        possible = Either(code, codes.outOfHandles, codes.outOfHandlesToo);
        return possible ? std::optional(Failed(SaveFailure::Step::Open, code)) : std::nullopt;
    }
    auto failure = writeAll(File::Temporary, 0, contents_, true);
    // A flush that fails is a failure like any other: the old file stays.
    if (!failure)
        if (const int code = flush(File::Temporary))
            failure = Failed(SaveFailure::Step::Write, code);
    if (!failure)
        if (const int code = call([&] { return system_.close(File::Temporary); }, Kind::Naming))
            failure = Failed(SaveFailure::Step::Write, code);
    // A stop that came during the flush still keeps the old file.
    if (!failure && !enter(Stage::Committed))
        failure = Stopped;
    if (failure) {
        call(
            [&] {
                system_.removeTemporary();
                return 0;
            },
            Kind::Cleaning);
        // The disk itself says whether there is room, when written to. Without room for a
        // second copy, a text no longer than the old one fits in the old file's own blocks.
        possible = !(failure->step == SaveFailure::Step::Write
            && Either(failure->code, codes.noRoom, codes.overQuota)
            && contents_.size() <= opened_.size);
        return possible ? failure : std::nullopt;
    }
    if (call([&] { return system_.replace(); }, Kind::Naming) != 0) {
        // Someone else's file in a sticky folder, say: the file itself may still be written.
        call(
            [&] {
                system_.removeTemporary();
                return 0;
            },
            Kind::Cleaning);
        enter(Stage::Untouched);
        possible = false;
        return std::nullopt;
    }
    return std::nullopt;
}

// Another save writing the same file in place would mix the two texts: it is waited for within
// the patience, as a pipe is.
std::optional<SaveFailure> SavePolicy::lock(std::uint64_t &size)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + shared_.patience;
    for (;;) {
        const int code = call([&] { return system_.lock(size); });
        // Any other answer is a file system without locks: there is nothing to wait for.
        if (!Either(code, system_.codes.locked, system_.codes.lockedToo))
            return std::nullopt;
        if (stopped())
            return Stopped;
        const auto now = Clock::now();
        if (now >= deadline)
            return Failed(SaveFailure::Step::Open, code);
        std::this_thread::sleep_for(std::min<Clock::duration>(Tick, deadline - now));
    }
}

// Rewrites the open file itself, keeping what it is. The old bytes the new text goes over are
// read first, and no others: a failure or a stop puts them back, and the old length undoes the
// rest, however large the file. Its length shrinks last, once nothing else can fail. A file
// whose old text cannot be read is written only whole: no stop is taken once the first byte has
// gone.
std::optional<SaveFailure> SavePolicy::writeInPlace()
{
    using File = FileSystem::File;
    std::uint64_t oldSize = opened_.size;
    if (auto failure = lock(oldSize))
        return failure;
    const std::uint64_t newSize = contents_.size();
    const bool readable = opened_.readable;
    std::string old;
    if (readable) {
        try {
            old.resize(static_cast<std::size_t>(std::min(oldSize, newSize)));
        } catch (const std::bad_alloc &) {
            return Failed(SaveFailure::Step::Write, system_.codes.noMemory);
        }
        for (std::size_t done = 0; done < old.size();) {
            std::size_t got = 0;
            const int code = call([&] {
                return system_.readAt(
                    done, old.data() + done, std::min(old.size() - done, Piece), got);
            });
            // Without them there is no undo; nothing has changed yet.
            if (code != 0)
                return Failed(SaveFailure::Step::Write, code);
            if (got == 0) { // shorter than it was: that is its old length
                old.resize(done);
                oldSize = done;
            }
            done += got;
        }
    }
    const std::size_t head = static_cast<std::size_t>(std::min(oldSize, newSize));
    if (stopped())
        return Stopped;
    if (const int code = call([&] { return system_.reserve(newSize); }))
        return Failed(SaveFailure::Step::Write, code);
    if (!enter(readable ? Stage::Changing : Stage::Committed))
        return Stopped;

    // Where the file grows, the new tail goes first: cutting it off again undoes it exactly,
    // and a disk without room says so here, before an old byte is written over.
    if (newSize > oldSize) {
        auto failure = writeAll(
            File::Target, oldSize, contents_.substr(static_cast<std::size_t>(oldSize)), readable);
        if (failure) {
            call([&] { return system_.setLength(oldSize); });
            flush(File::Target);
            return failure;
        }
    }
    auto failure = writeAll(File::Target, 0, contents_.substr(0, head), readable);
    if (!failure)
        if (const int code = flush(File::Target))
            failure = Failed(SaveFailure::Step::Write, code);
    // A stop that came during the flush still keeps the old file.
    if (!failure && !enter(Stage::Committed))
        failure = Stopped;
    if (!failure && newSize < oldSize)
        if (const int code = call([&] { return system_.setLength(newSize); }))
            failure = Failed(SaveFailure::Step::Write, code);
    if (failure) {
        if (readable)
            undo(old, oldSize);
        return failure;
    }
    // What is cut off is not kept: from here on the new text stands whole, flushed or not.
    if (newSize < oldSize)
        if (const int code = flush(File::Target))
            return Failed(SaveFailure::Step::Write, code);
    if (const int code = call([&] { return system_.close(File::Target); }))
        return Failed(SaveFailure::Step::Write, code);
    return std::nullopt;
}

// Best effort: whatever failed may fail again.
void SavePolicy::undo(const std::string &old, std::uint64_t length)
{
    std::string_view bytes = old;
    std::uint64_t offset = 0;
    while (!bytes.empty()) {
        std::size_t done = 0;
        if (call([&] {
                return system_.writeAt(
                    FileSystem::File::Target, offset, bytes.substr(0, Piece), done);
            }) != 0
            || done == 0)
            return;
        bytes.remove_prefix(done);
        offset += done;
    }
    if (call([&] { return system_.setLength(length); }) == 0)
        flush(FileSystem::File::Target);
}

} // namespace tesilka
