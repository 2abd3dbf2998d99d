// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <thread>

// Lets go of a call blocked in enter. The flag stays set, so a call that reaches its block later
// does not wait.
void FakeFileSystem::Disk::release()
{
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
}

FakeFileSystem::FakeFileSystem(std::shared_ptr<Disk> disk)
    : FileSystem({EACCES, ENOSPC, OverQuota, EFBIG, ETIMEDOUT, ENOMEM, EMFILE, EMFILE, EAGAIN,
        EAGAIN, EINVAL, ENOSYS})
    , disk_(std::move(disk))
{
}

// Tells a waiting test that the layer is gone. The Disk is shared, so it remains valid here and
// for the test afterwards.
FakeFileSystem::~FakeFileSystem()
{
    const std::lock_guard lock(disk_->mutex);
    disk_->layerGone = true;
    disk_->changed.notify_all();
}

// The common start of the calls that can fail. The caller holds the disk's mutex through `lock`.
// The call is logged first, so blocked and failed calls appear in the log too; then come the
// block, the exception and the error code, in that order.
int FakeFileSystem::enter(Call call, std::unique_lock<std::mutex> &lock)
{
    disk_->calls.push_back(call);
    if (disk_->blockAt == call && !disk_->blocked) {
        disk_->blocked = true;
        disk_->changed.notify_all();
        // Waiting gives up the mutex, so the test can inspect the disk and call release meanwhile.
        disk_->changed.wait(lock, [&] { return disk_->released; });
    }
    if (disk_->throwAt == call)
        throw std::bad_alloc();
    const auto fault = disk_->faults.find(call);
    if (fault == disk_->faults.end())
        return 0;
    // With {2, ENOSPC} two calls succeed, the third returns ENOSPC, and later ones succeed again
    // because the entry is erased.
    if (fault->second.first > 0) {
        --fault->second.first;
        return 0;
    }
    // Once: an undo after it must be seen to work.
    const int code = fault->second.second;
    disk_->faults.erase(fault);
    return code;
}

bool FakeFileSystem::endAsked()
{
    const std::lock_guard lock(disk_->mutex);
    return disk_->endAsked;
}

// Must come before the calls that work on the target, as they dereference disk_->file without
// checking it. A set-up fault returns before the file is created.
int FakeFileSystem::open(tesilka::OpenedFile &opened)
{
    std::unique_lock lock(disk_->mutex);
    if (const int code = enter(Call::Open, lock))
        return code;
    opened.stream = disk_->stream;
    // Noted before emplace, after which a new file could not be told from an old one.
    opened.created = !disk_->file;
    if (!disk_->file)
        disk_->file.emplace();
    opened.size = disk_->file->size();
    opened.links = disk_->links;
    opened.readable = disk_->readable;
    opened.readOnly = disk_->readOnly;
    return 0;
}

int FakeFileSystem::lock(std::uint64_t &size)
{
    std::unique_lock lock(disk_->mutex);
    // Taken before enter, so the size is filled in even when the lock fails.
    size = disk_->file->size();
    if (const int code = enter(Call::Lock, lock))
        return code;
    return disk_->lockHeld ? EAGAIN : 0;
}

int FakeFileSystem::put(
    std::string &into, std::uint64_t offset, std::string_view bytes, std::size_t &done)
{
    const auto at = static_cast<std::size_t>(offset);
    done = std::min(bytes.size(), disk_->takes);
    // Only growth uses up room; overwriting existing bytes is free.
    if (disk_->room && at + done > into.size()) {
        const std::size_t growth = std::min<std::size_t>(
            at + done - into.size(), static_cast<std::size_t>(*disk_->room));
        // A short write ends where the room does. With 10 bytes in the file, offset 8, 6 bytes to
        // write and room for 2, growth is 2 and done is 12 - 8 = 4. If the room does not even
        // reach past the offset, nothing is written and the room stays as it was.
        done = into.size() + growth > at ? into.size() + growth - at : 0;
        if (done == 0)
            return ENOSPC;
        *disk_->room -= growth;
    }
    // A write past the end fills the gap with zero bytes.
    if (into.size() < at + done)
        into.resize(at + done, '\0');
    into.replace(at, done, bytes.substr(0, done));
    return 0;
}

// What a file gives back to the disk as it shrinks or goes.
static void Free(FakeFileSystem::Disk &disk, std::size_t bytes)
{
    if (disk.room)
        *disk.room += bytes;
}

std::uint64_t FakeFileSystem::sizeLimit()
{
    const std::lock_guard lock(disk_->mutex);
    return disk_->limit;
}

int FakeFileSystem::readAt(std::uint64_t offset, char *into, std::size_t size, std::size_t &got)
{
    std::unique_lock lock(disk_->mutex);
    got = 0;
    if (const int code = enter(Call::ReadAt, lock))
        return code;
    if (!disk_->readable)
        return EBADF;
    const std::string &file = *disk_->file;
    // string::copy throws for a start beyond the end; here such a read succeeds with got left at
    // 0.
    if (offset < file.size())
        got = file.copy(into, size, static_cast<std::size_t>(offset));
    disk_->read += got;
    return 0;
}

int FakeFileSystem::writeAt(
    File file, std::uint64_t offset, std::string_view bytes, std::size_t &done)
{
    std::unique_lock lock(disk_->mutex);
    done = 0;
    if (const int code
        = enter(file == File::Target ? Call::WriteTarget : Call::WriteTemporary, lock))
        return code;
    // A temporary whose name has gone still takes writes, as an open file does.
    std::string unnamed;
    std::string &into = file == File::Target ? *disk_->file
        : disk_->temporary                   ? *disk_->temporary
                                             : unnamed;
    return put(into, offset, bytes, done);
}

int FakeFileSystem::writeStream(
    std::string_view bytes, std::chrono::milliseconds wait, std::size_t &done)
{
    std::unique_lock lock(disk_->mutex);
    done = 0;
    if (const int code = enter(Call::WriteStream, lock))
        return code;
    if (disk_->takes == 0) { // a reader that takes nothing
        // The mutex is released for the sleep so that the test can use the disk meanwhile. The
        // call then reports success with nothing done.
        lock.unlock();
        std::this_thread::sleep_for(wait);
        return 0;
    }
    done = std::min(bytes.size(), disk_->takes);
    disk_->file->append(bytes.substr(0, done));
    return 0;
}

int FakeFileSystem::reserve(std::uint64_t size)
{
    std::unique_lock lock(disk_->mutex);
    if (const int code = enter(Call::Reserve, lock))
        return code;
    const std::size_t has = disk_->file->size();
    // Checks without taking any room. Growing 10 bytes to 50 with room for 30 needs 40 and fails;
    // the size test keeps the unsigned subtraction from wrapping.
    return disk_->reserves && disk_->room && size > has && size - has > *disk_->room ? ENOSPC : 0;
}

int FakeFileSystem::setLength(std::uint64_t size)
{
    std::unique_lock lock(disk_->mutex);
    if (const int code = enter(Call::SetLength, lock))
        return code;
    // Shrinking gives room back; growing takes it, down to zero at the lowest, and does not fail
    // for want of it. Both need the old size, so the resize comes last.
    if (size < disk_->file->size())
        Free(*disk_, disk_->file->size() - static_cast<std::size_t>(size));
    else if (disk_->room)
        *disk_->room -= std::min<std::uint64_t>(*disk_->room, size - disk_->file->size());
    disk_->file->resize(static_cast<std::size_t>(size), '\0');
    return 0;
}

int FakeFileSystem::flush(File file)
{
    std::unique_lock lock(disk_->mutex);
    return enter(file == File::Target ? Call::FlushTarget : Call::FlushTemporary, lock);
}

int FakeFileSystem::close(File file)
{
    std::unique_lock lock(disk_->mutex);
    return enter(file == File::Target ? Call::CloseTarget : Call::CloseTemporary, lock);
}

int FakeFileSystem::createTemporary()
{
    std::unique_lock lock(disk_->mutex);
    if (const int code = enter(Call::CreateTemporary, lock))
        return code;
    disk_->temporary.emplace();
    return 0;
}

int FakeFileSystem::replace()
{
    std::unique_lock lock(disk_->mutex);
    if (const int code = enter(Call::Replace, lock))
        return code;
    // Only the old target's bytes are given back, as the temporary's were charged when they were
    // written.
    Free(*disk_, disk_->file->size());
    disk_->file = std::move(disk_->temporary);
    // A moved-from optional still holds a value, so without this the temporary would seem to
    // exist.
    disk_->temporary.reset();
    return 0;
}

void FakeFileSystem::removeTemporary()
{
    const std::lock_guard lock(disk_->mutex);
    if (disk_->temporary)
        Free(*disk_, disk_->temporary->size());
    disk_->temporary.reset();
}

// Drops the name without giving back room, unlike removeTemporary.
void FakeFileSystem::unnameTemporary()
{
    const std::lock_guard lock(disk_->mutex);
    disk_->temporary.reset();
}

void FakeFileSystem::removeCreated()
{
    const std::lock_guard lock(disk_->mutex);
    disk_->file.reset();
}
