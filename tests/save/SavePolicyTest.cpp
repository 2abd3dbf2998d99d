// SPDX-License-Identifier: GPL-3.0-or-later
#include "SavePolicy.h"
#include "FakeFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <thread>

using tesilka::SaveFailure;
using tesilka::SavePolicy;

namespace tesilka {
void PrintTo(const SaveFailure &f, std::ostream *os)
{
    static constexpr const char *Steps[] = {"open", "write", "cancelled"};
    *os << Steps[static_cast<int>(f.step)] << " failed, error " << f.code;
}
} // namespace tesilka
using Call = FakeFileSystem::Call;
using Disk = FakeFileSystem::Disk;

namespace {

const std::string Old(5000, 'o');
constexpr std::chrono::milliseconds Patience {300};

SaveFailure Write(int code)
{
    return {SaveFailure::Step::Write, code};
}

SaveFailure Open(int code)
{
    return {SaveFailure::Step::Open, code};
}

const SaveFailure Stopped {SaveFailure::Step::Cancelled, 0};

bool Called(const Disk &disk, Call call)
{
    return std::find(disk.calls.begin(), disk.calls.end(), call) != disk.calls.end();
}

// `returned` runs as soon as the save has returned, before its worker is waited for.
std::optional<SaveFailure> Save(const std::shared_ptr<Disk> &disk, const std::string &text,
    const tesilka::SaveProgress &progress = {}, const std::function<void()> &returned = {})
{
    auto failure
        = SavePolicy::Run(std::make_shared<FakeFileSystem>(disk), text, Patience, progress);
    if (returned)
        returned();
    // A stopped save may leave its worker to clean up; what it leaves is what counts.
    EXPECT_TRUE(disk->waitFor([&] { return disk->layerGone; })) << "the worker never ended";
    return failure;
}

struct Case {
    const char *name;
    std::function<void(Disk &)> prepare;
    std::string text;
    std::optional<SaveFailure> expected;
    // What the target holds afterwards: the text where the save succeeded, else the old text.
    std::optional<std::string> left;
    bool writesTarget; // whether a byte of the target may have been written over
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class SavePolicyTest : public ::testing::TestWithParam<Case> { };

} // namespace

// Every fault at every step either saves the whole text or leaves the old file as it was, with
// no temporary behind it; a refusal comes before a byte of the target changes.
TEST_P(SavePolicyTest, SavesWholeOrLeavesTheOldFile)
{
    const Case &c = GetParam();
    auto disk = std::make_shared<Disk>();
    disk->file = Old;
    c.prepare(*disk);
    const auto failure = Save(disk, c.text);
    EXPECT_EQ(failure, c.expected);
    const std::lock_guard lock(disk->mutex);
    EXPECT_TRUE(disk->file == c.left) << (disk->file ? disk->file->size() : 0) << " bytes left";
    EXPECT_FALSE(disk->temporary) << "a temporary was left behind";
    if (!c.writesTarget) {
        EXPECT_FALSE(Called(*disk, Call::WriteTarget) || Called(*disk, Call::SetLength));
    }
    // Another save's bytes must not come between this one's.
    const auto write = std::find(disk->calls.begin(), disk->calls.end(), Call::WriteTarget);
    EXPECT_TRUE(
        write == disk->calls.end() || std::find(disk->calls.begin(), write, Call::Lock) != write)
        << "written in place without the lock";
    // What an undo needs is only what the new text goes over, however large the old file.
    EXPECT_LE(disk->read, c.text.size()) << "more of the old file was held than is written over";
}

namespace {

const std::string Text = "KMRKM RRKMK ";
const std::string Long(7000, 'K');

void InPlace(Disk &d)
{
    d.links = 2;
}

void Fail(Disk &d, Call call, int code, int after = 0)
{
    d.faults[call] = {after, code};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Faults, SavePolicyTest,
    ::testing::Values(
        // The normal way, and what sends a save in place.
        Case {"Replaced", [](Disk &) {}, Text, std::nullopt, Text, false},
        Case {"NewFile", [](Disk &d) { d.file.reset(); }, Text, std::nullopt, Text, false},
        Case {"OneByteAWrite", [](Disk &d) { d.takes = 1; }, Text, std::nullopt, Text, false},
        Case {"RoomForOneCopy", [](Disk &d) { d.room = Text.size(); }, Text, std::nullopt, Text,
            false},
        Case {"IdentityNotCarried", [](Disk &d) { Fail(d, Call::CreateTemporary, EPERM); }, Text,
            std::nullopt, Text, true},
        Case {"RenameRefused", [](Disk &d) { Fail(d, Call::Replace, EACCES); }, Text, std::nullopt,
            Text, true},
        Case {"FullDiskShorterText", [](Disk &d) { d.room = 0; }, Text, std::nullopt, Text, true},
        Case {
            "FullDiskLongerText", [](Disk &d) { d.room = 6000; }, Long, Write(ENOSPC), Old, false},
        Case {"FullDiskLongerTextInPlace",
            [](Disk &d) {
                InPlace(d);
                d.room = 1000;
            },
            Long, Write(ENOSPC), Old, false},
        Case {"FullDiskNewFile",
            [](Disk &d) {
                d.file.reset();
                d.room = 0;
            },
            Text, Write(ENOSPC), std::nullopt, false},
        // Where the disk finds no room only when written to, past the old end, cutting the tail
        // off undoes it.
        Case {"FullDiskLongerTextInPlaceWithoutReservations",
            [](Disk &d) {
                InPlace(d);
                d.reserves = false;
                d.room = 1000;
            },
            Long, Write(ENOSPC), Old, true},
        Case {"OverTheSizeLimit", [](Disk &d) { d.limit = 100; }, Long, Write(EFBIG), Old, false},
        Case {"OverTheSizeLimitNewFile",
            [](Disk &d) {
                d.file.reset();
                d.limit = 100;
            },
            Long, Write(EFBIG), std::nullopt, false},
        Case {"ReadOnlyMark", [](Disk &d) { d.readOnly = true; }, Text, Open(EACCES), Old, false},
        Case {"OpenRefused", [](Disk &d) { Fail(d, Call::Open, EACCES); }, Text, Open(EACCES), Old,
            false},
        Case {"OutOfHandlesForTheTemporary",
            [](Disk &d) { Fail(d, Call::CreateTemporary, EMFILE); }, Text, Open(EMFILE), Old,
            false},
        // The temporary failing is a failure, a full disk or a quota at its flush included: the
        // old file is then written in place only where its own blocks hold the text.
        Case {"TemporaryWriteFails", [](Disk &d) { Fail(d, Call::WriteTemporary, EIO); }, Long,
            Write(EIO), Old, false},
        Case {"TemporaryFlushHasNoRoom", [](Disk &d) { Fail(d, Call::FlushTemporary, ENOSPC); },
            Long, Write(ENOSPC), Old, false},
        Case {"TemporaryFlushOverQuotaShorterText",
            [](Disk &d) { Fail(d, Call::FlushTemporary, OverQuota); }, Text, std::nullopt, Text,
            true},
        // A flush the file system does not do is no failure, on either way.
        Case {"TemporaryFlushNotDone", [](Disk &d) { Fail(d, Call::FlushTemporary, EINVAL); }, Text,
            std::nullopt, Text, false},
        Case {"InPlaceFlushNotDone",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::FlushTarget, EINVAL);
            },
            Text, std::nullopt, Text, true},
        Case {"InPlaceFlushNotImplemented",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::FlushTarget, ENOSYS);
            },
            Long, std::nullopt, Long, true},
        // Memory that runs out fails the save and leaves nothing.
        Case {"OutOfMemoryForTheTemporary", [](Disk &d) { d.throwAt = Call::CreateTemporary; },
            Text, Write(ENOMEM), Old, false},
        Case {"OutOfMemoryInPlace",
            [](Disk &d) {
                InPlace(d);
                d.throwAt = Call::ReadAt;
            },
            Text, Write(ENOMEM), Old, false},
        Case {"TemporaryCloseFails", [](Disk &d) { Fail(d, Call::CloseTemporary, EIO); }, Text,
            Write(EIO), Old, false},
        Case {"NewFileTemporaryFails",
            [](Disk &d) {
                d.file.reset();
                Fail(d, Call::WriteTemporary, EIO);
            },
            Text, Write(EIO), std::nullopt, false},
        // In place, every old byte changed is put back, and the length with them.
        Case {"InPlace", InPlace, Text, std::nullopt, Text, true},
        Case {"InPlaceLonger", InPlace, Long, std::nullopt, Long, true},
        Case {"InPlaceEmptyTextFlushFails",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::FlushTarget, EIO);
            },
            "", Write(EIO), Old, true},
        // What is cut off is not held: past the cut, the new text stands whole.
        Case {"InPlaceShorterFlushAfterTheCutFails",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::FlushTarget, OverQuota, 1);
            },
            Text, Write(OverQuota), Text, true},
        Case {"InPlaceShorterCutFails",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::SetLength, EIO);
            },
            Text, Write(EIO), Old, true},
        Case {"InPlaceHeadWriteFails",
            [](Disk &d) {
                InPlace(d);
                d.takes = 1000;
                Fail(d, Call::WriteTarget, EIO, 2);
            },
            Text + Old, Write(EIO), Old, true},
        Case {"InPlaceLongerTailFails",
            [](Disk &d) {
                InPlace(d);
                d.takes = 1000;
                Fail(d, Call::WriteTarget, EIO, 1);
            },
            Long, Write(EIO), Old, true},
        Case {"InPlaceLongerFlushFails",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::FlushTarget, EIO);
            },
            Long, Write(EIO), Old, true},
        Case {"InPlaceReserveRefused",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::Reserve, ENOSPC);
            },
            Long, Write(ENOSPC), Old, false},
        // Without the old bytes there is no undo: a failed read changes nothing.
        Case {"InPlaceReadFails",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::ReadAt, EIO);
            },
            Text, Write(EIO), Old, false},
        // Another save of the file is waited for, within the patience.
        Case {"InPlaceWaitsForAnotherSave",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::Lock, EAGAIN);
            },
            Text, std::nullopt, Text, true},
        Case {"InPlaceLockedThroughThePatience",
            [](Disk &d) {
                InPlace(d);
                d.lockHeld = true;
            },
            Text, Open(EAGAIN), Old, false},
        Case {"InPlaceWithoutLocks",
            [](Disk &d) {
                InPlace(d);
                Fail(d, Call::Lock, ENOLCK);
            },
            Text, std::nullopt, Text, true},
        // A file that cannot be read back is written only where the whole text is known to fit.
        Case {"WriteOnly",
            [](Disk &d) {
                InPlace(d);
                d.readable = false;
            },
            Long, std::nullopt, Long, true},
        Case {"WriteOnlyWithoutRoom",
            [](Disk &d) {
                InPlace(d);
                d.readable = false;
                d.room = 100;
            },
            Long, Write(ENOSPC), Old, false},
        // A pipe or device.
        Case {"Stream",
            [](Disk &d) {
                d.stream = true;
                d.file.emplace();
                d.takes = 100;
            },
            Long, std::nullopt, Long, true},
        Case {"StreamThatTakesNothing",
            [](Disk &d) {
                d.stream = true;
                d.file.emplace();
                d.takes = 0;
            },
            Long, Write(ETIMEDOUT), "", true},
        Case {"StreamFails",
            [](Disk &d) {
                d.stream = true;
                d.file.emplace();
                Fail(d, Call::WriteStream, EPIPE);
            },
            Long, Write(EPIPE), "", true}),
    [](const ::testing::TestParamInfo<Case> &p) { return std::string(p.param.name); });

namespace {

// A save blocked at one call, and what the caller does while it is.
struct Blocked {
    const char *name;
    std::function<void(Disk &)> prepare;
    Call at;
    bool stop; // the caller presses "Zrušit" once the call blocks; else the program is ended
    bool forGood; // the call comes back only once the save has returned
    std::optional<SaveFailure> expected;
    bool stoppable; // what the caller is told while the call blocks
    std::string left;
};

void PrintTo(const Blocked &b, std::ostream *os)
{
    *os << b.name;
}

class SavePolicyBlockedTest : public ::testing::TestWithParam<Blocked> { };

} // namespace

// However long a call blocks, the caller is asked again and again on its own thread, can stop
// the save, and a stop keeps the old file; once nothing is left to stop, it is told so.
TEST_P(SavePolicyBlockedTest, CallerIsAskedAndAStopKeepsTheOldFile)
{
    const Blocked &c = GetParam();
    auto disk = std::make_shared<Disk>();
    disk->file = Old;
    disk->blockAt = c.at;
    c.prepare(*disk);
    int askedWhileBlocked = 0;
    std::optional<bool> told;
    const auto failure = Save(
        disk, Long,
        [&](std::size_t, std::size_t total, bool stoppable) {
            EXPECT_EQ(total, Long.size());
            std::lock_guard lock(disk->mutex);
            if (!disk->blocked)
                return true;
            ++askedWhileBlocked;
            // The last answer counts: the first ask may have been weighed just before the
            // worker moved on and blocked.
            const bool first = !told;
            told = stoppable;
            if (first) {
                if (!c.stop)
                    disk->endAsked = true;
                return !c.stop;
            }
            // Let go once the stop is in, unless the call blocks for good.
            if (!c.forGood && !disk->released) {
                disk->released = true;
                disk->changed.notify_all();
            }
            return !c.stop;
        },
        [&] {
            if (c.forGood)
                disk->release();
        });
    EXPECT_EQ(failure, c.expected);
    // A call blocked for good may be left at the first ask, once it has blocked long enough.
    EXPECT_GE(askedWhileBlocked, c.forGood ? 1 : 2) << "not asked while the call blocked";
    EXPECT_EQ(told, c.stoppable);
    const std::lock_guard lock(disk->mutex);
    EXPECT_TRUE(disk->file == c.left) << (disk->file ? disk->file->size() : 0) << " bytes left";
    EXPECT_FALSE(disk->temporary) << "a temporary was left behind";
}

INSTANTIATE_TEST_SUITE_P(Calls, SavePolicyBlockedTest,
    ::testing::Values(Blocked {"TemporaryWriteForGood", [](Disk &) {}, Call::WriteTemporary, true,
                          true, Stopped, true, Old},
        Blocked {
            "TemporaryFlush", [](Disk &) {}, Call::FlushTemporary, true, false, Stopped, true, Old},
        Blocked {"TemporaryFlushForGood", [](Disk &) {}, Call::FlushTemporary, true, true, Stopped,
            true, Old},
        Blocked {"EndedDuringTheTemporary", [](Disk &) {}, Call::WriteTemporary, false, false,
            Stopped, true, Old},
        Blocked {"InPlaceWrite", InPlace, Call::WriteTarget, true, false, Stopped, true, Old},
        Blocked {"EndedInPlace", InPlace, Call::FlushTarget, false, false, Stopped, true, Old},
        // Nothing left to stop: the text is taking the file's place.
        Blocked {"Rename", [](Disk &) {}, Call::Replace, true, false, std::nullopt, false, Long},
        // Without the old text to put back, a half-written file is not an option.
        Blocked {"WriteOnly",
            [](Disk &d) {
                InPlace(d);
                d.readable = false;
            },
            Call::WriteTarget, true, false, std::nullopt, false, Long}),
    [](const ::testing::TestParamInfo<Blocked> &p) { return std::string(p.param.name); });

// A caller that stops before anything happens finds nothing done.
TEST(SavePolicy, StopBeforeTheFirstCallDoesNothing)
{
    auto disk = std::make_shared<Disk>();
    disk->file = Old;
    EXPECT_EQ(Save(disk, Text, [](std::size_t, std::size_t, bool) { return false; }), Stopped);
    EXPECT_TRUE(disk->calls.empty());
}

// As the program ends, a worker a stop has left in a hanging write of the temporary is not
// waited for: the temporary goes at once, and the worker makes no other.
TEST(SavePolicy, ProgramEndTakesAwayTheTemporaryOfALeftWorker)
{
    auto disk = std::make_shared<Disk>();
    disk->file = Old;
    disk->blockAt = Call::WriteTemporary;
    const auto failure = Save(
        disk, Long,
        [&](std::size_t, std::size_t, bool) {
            const std::lock_guard lock(disk->mutex);
            return !disk->blocked;
        },
        [&] {
            SavePolicy::FinishAll();
            {
                const std::lock_guard lock(disk->mutex);
                EXPECT_FALSE(disk->temporary) << "the temporary outlives the program";
            }
            SavePolicy::EndOver();
            disk->release();
        });
    EXPECT_EQ(failure, Stopped);
    const std::lock_guard lock(disk->mutex);
    EXPECT_TRUE(disk->file == Old);
    EXPECT_FALSE(disk->temporary);
    EXPECT_EQ(std::count(disk->calls.begin(), disk->calls.end(), Call::CreateTemporary), 1);
}

// As the program ends, a write in place is finished or undone before it may go on, and the
// save's caller does not return to it.
TEST(SavePolicy, ProgramEndWaitsForTheWriteInPlace)
{
    auto disk = std::make_shared<Disk>();
    disk->file = Old;
    InPlace(*disk);
    disk->blockAt = Call::WriteTarget;
    std::optional<SaveFailure> failure;
    std::atomic<bool> returned = false;
    std::thread caller([&] {
        failure = SavePolicy::Run(std::make_shared<FakeFileSystem>(disk), Long, Patience, {});
        returned = true;
    });
    ASSERT_TRUE(disk->waitFor([&] { return disk->blocked; }));
    std::optional<std::string> atTheEnd;
    std::thread ending([&] {
        SavePolicy::FinishAll();
        const std::lock_guard lock(disk->mutex);
        atTheEnd = disk->file;
    });
    disk->release();
    ending.join();
    const bool early = returned;
    SavePolicy::EndOver();
    caller.join();
    // The end may come before the write is let go (an undo) or after (the whole text).
    EXPECT_TRUE(atTheEnd == (failure ? Old : Long))
        << (atTheEnd ? atTheEnd->size() : 0) << " bytes as the program ended";
    if (failure) {
        EXPECT_EQ(failure, Stopped);
        EXPECT_FALSE(early) << "the caller went on with a program that is ending";
    }
    EXPECT_TRUE(disk->waitFor([&] { return disk->layerGone; }));
}
