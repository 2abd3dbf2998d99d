// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <thread>

void FakeFileSystem::Disk::release()
{
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
}

FakeFileSystem::FakeFileSystem(std::shared_ptr<Disk> disk)
    : FileSystem({ENOSPC, EFBIG, ETIMEDOUT, EMFILE, EMFILE})
    , disk_(std::move(disk))
{
}

FakeFileSystem::~FakeFileSystem()
{
    const std::lock_guard lock(disk_->mutex);
    disk_->layerGone = true;
    disk_->changed.notify_all();
}

int FakeFileSystem::enter(Call call, std::unique_lock<std::mutex> &lock)
{
    disk_->calls.push_back(call);
    if (disk_->blockAt == call && !disk_->blocked) {
        disk_->blocked = true;
        disk_->changed.notify_all();
        disk_->changed.wait(lock, [&] { return disk_->released; });
    }
    const auto fault = disk_->faults.find(call);
    if (fault == disk_->faults.end())
        return 0;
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

int FakeFileSystem::open(tesilka::OpenedFile &opened)
{
    std::unique_lock lock(disk_->mutex);
    if (const int code = enter(Call::Open, lock))
        return code;
    opened.stream = disk_->stream;
    opened.created = !disk_->file;
    if (!disk_->file)
        disk_->file.emplace();
    opened.size = disk_->file->size();
    opened.replaceable = disk_->replaceable;
    opened.readable = disk_->readable;
    return 0;
}

int FakeFileSystem::room(std::uint64_t &bytes)
{
    std::unique_lock lock(disk_->mutex);
    if (const int code = enter(Call::Room, lock))
        return code;
    if (!disk_->room)
        return ENOSYS;
    bytes = *disk_->room;
    return 0;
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
    if (offset < file.size())
        got = file.copy(into, size, static_cast<std::size_t>(offset));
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
    done = std::min(bytes.size(), disk_->takes);
    const auto at = static_cast<std::size_t>(offset);
    if (into.size() < at + done)
        into.resize(at + done, '\0');
    into.replace(at, done, bytes.substr(0, done));
    return 0;
}

int FakeFileSystem::writeStream(
    std::string_view bytes, std::chrono::milliseconds wait, std::size_t &done)
{
    std::unique_lock lock(disk_->mutex);
    done = 0;
    if (const int code = enter(Call::WriteStream, lock))
        return code;
    if (disk_->takes == 0) { // a reader that takes nothing
        lock.unlock();
        std::this_thread::sleep_for(wait);
        return 0;
    }
    done = std::min(bytes.size(), disk_->takes);
    disk_->file->append(bytes.substr(0, done));
    return 0;
}

int FakeFileSystem::reserve(std::uint64_t)
{
    std::unique_lock lock(disk_->mutex);
    return enter(Call::Reserve, lock);
}

int FakeFileSystem::setLength(std::uint64_t size)
{
    std::unique_lock lock(disk_->mutex);
    if (const int code = enter(Call::SetLength, lock))
        return code;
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
    disk_->file = std::move(disk_->temporary);
    disk_->temporary.reset();
    return 0;
}

void FakeFileSystem::removeTemporary()
{
    const std::lock_guard lock(disk_->mutex);
    disk_->temporary.reset();
}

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
