// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileSystem.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A network file system's answer to a flush over the user's quota; not every system names it.
inline constexpr int OverQuota = 122;

// A file system in memory for the save's policy: one target and its temporary, where any call
// can fail with a given error or block until the test lets it go.
class FakeFileSystem : public tesilka::FileSystem {
public:
    enum class Call {
        Open,
        Lock,
        ReadAt,
        WriteTarget,
        WriteTemporary,
        WriteStream,
        Reserve,
        SetLength,
        FlushTarget,
        FlushTemporary,
        CloseTarget,
        CloseTemporary,
        CreateTemporary,
        Replace,
    };

    // What the test sets up and looks at afterwards; it outlives the layer, which a stopped
    // save may leave to a worker.
    struct Disk {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::string> file; // the target's bytes; nullopt: there is none
        std::optional<std::string> temporary;
        bool stream = false;
        std::uint64_t links = 1;
        bool readable = true;
        bool readOnly = false;
        // Bytes the disk still takes, found out only by writing; nullopt: no end.
        std::optional<std::uint64_t> room;
        bool reserves = true; // the file system takes a reservation of room
        bool lockHeld = false; // another save holds the target throughout
        std::uint64_t limit = UINT64_MAX;
        std::size_t takes = SIZE_MAX; // the most bytes one write takes
        // call: (how many succeed first, the error of the one that fails)
        std::map<Call, std::pair<int, int>> faults;
        std::optional<Call> blockAt; // blocks the first such call until released
        std::optional<Call> throwAt; // runs out of memory there
        bool blocked = false;
        bool released = false;
        bool endAsked = false;
        bool layerGone = false;
        std::vector<Call> calls;
        std::size_t read = 0; // bytes of the target read back

        // Waits, a long while at most, until `ready` holds.
        template<typename Ready> bool waitFor(Ready ready);
        void release();
    };

    explicit FakeFileSystem(std::shared_ptr<Disk> disk);
    ~FakeFileSystem() override;

    bool endAsked() override;
    int open(tesilka::OpenedFile &opened) override;
    int lock(std::uint64_t &size) override;
    std::uint64_t sizeLimit() override;
    int readAt(std::uint64_t offset, char *into, std::size_t size, std::size_t &got) override;
    int writeAt(
        File file, std::uint64_t offset, std::string_view bytes, std::size_t &done) override;
    int writeStream(
        std::string_view bytes, std::chrono::milliseconds wait, std::size_t &done) override;
    int reserve(std::uint64_t size) override;
    int setLength(std::uint64_t size) override;
    int flush(File file) override;
    int close(File file) override;
    int createTemporary() override;
    int replace() override;
    void removeTemporary() override;
    void unnameTemporary() override;
    void removeCreated() override;

private:
    // Logs the call, blocks or fails it as set up; the error, or 0.
    int enter(Call call, std::unique_lock<std::mutex> &lock);
    // Writes into `into` at `offset` what the disk has room for.
    int put(std::string &into, std::uint64_t offset, std::string_view bytes, std::size_t &done);

    std::shared_ptr<Disk> disk_;
};

template<typename Ready> bool FakeFileSystem::Disk::waitFor(Ready ready)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), ready);
}
