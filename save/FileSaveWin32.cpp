// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSave.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace tesilka {

namespace {

// Closes the handle it holds when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE)
        : handle_(handle)
    {
    }
    Handle(Handle &&other) noexcept
        : handle_(other.handle_)
    {
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (valid())
            ::CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Closes now, so that a late write error is seen.
    bool close()
    {
        if (!valid())
            return false;
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

SaveFailure Failed(SaveFailure::Step step, DWORD code = ::GetLastError())
{
    return {step, static_cast<int>(code)};
}

bool WriteAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A pipe or device waits on whoever is at its other end, who may never read again, while a
// file's write ends by itself, done or failed. So a stream that takes no piece for `patience`
// fails the save rather than hold the window for ever; a slow reader that keeps taking pieces
// gets them all. A write to a pipe ends only once all of it is taken, hence the small pieces.
bool WriteStream(HANDLE stream, std::string_view bytes, std::chrono::milliseconds patience)
{
    const HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done)
        return false;
    const Handle closesDone(done);
    const auto wait = static_cast<DWORD>(std::min<long long>(patience.count(), INFINITE - 1));
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 4096));
        OVERLAPPED pending {};
        pending.hEvent = done;
        DWORD written = 0;
        if (!::WriteFile(stream, bytes.data(), piece, nullptr, &pending)) {
            if (::GetLastError() != ERROR_IO_PENDING)
                return false;
            if (::WaitForSingleObject(done, wait) != WAIT_OBJECT_0) {
                ::CancelIoEx(stream, &pending);
                // The write may still have ended; either way it is over before `pending` goes.
                if (!::GetOverlappedResult(stream, &pending, &written, TRUE)) {
                    ::SetLastError(ERROR_TIMEOUT);
                    return false;
                }
                bytes.remove_prefix(written);
                continue;
            }
        }
        if (!::GetOverlappedResult(stream, &pending, &written, FALSE))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A pipe ("\\.\pipe\keyer") or device, opened for writing; invalid for anything else. One
// opening serves for all: a pipe gives each its own connection.
Handle OpenStream(const std::wstring &name)
{
    Handle stream(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    if (stream.valid() && ::GetFileType(stream.get()) == FILE_TYPE_DISK)
        return Handle();
    return stream;
}

std::optional<SaveFailure> SaveStream(
    Handle &stream, std::string_view contents, std::chrono::milliseconds patience)
{
    if (!WriteStream(stream.get(), contents, patience) || !stream.close())
        return Failed(SaveFailure::Step::Write);
    return std::nullopt;
}

bool SetLength(HANDLE file, LONGLONG length)
{
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Rewrites an open file with `contents`. The room for a longer text is taken first, so that a
// full disk fails before the old text is touched; a shorter one is cut to length afterwards.
std::optional<SaveFailure> WriteInPlace(Handle &file, std::string_view contents)
{
    LARGE_INTEGER old {};
    if (!::GetFileSizeEx(file.get(), &old))
        return Failed(SaveFailure::Step::Write);
    const auto length = static_cast<LONGLONG>(contents.size());
    if (length > old.QuadPart) {
        // Not every file system takes an allocation (Wine's do not); the new end of file takes
        // the room as well, just less surely contiguous.
        FILE_ALLOCATION_INFO room {};
        room.AllocationSize.QuadPart = length;
        if (!::SetFileInformationByHandle(file.get(), FileAllocationInfo, &room, sizeof room)
            && ::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED
            && ::GetLastError() != ERROR_INVALID_PARAMETER)
            return Failed(SaveFailure::Step::Write);
        if (!SetLength(file.get(), length))
            return Failed(SaveFailure::Step::Write);
    }
    LARGE_INTEGER start {};
    if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)
        || !WriteAll(file.get(), contents) || !SetLength(file.get(), length)
        || !::FlushFileBuffers(file.get()))
        return Failed(SaveFailure::Step::Write);
    if (!file.close())
        return Failed(SaveFailure::Step::Write);
    return std::nullopt;
}

// Creates a new file beside `target` under a name no one else uses, and no longer than the
// target's own where that has six characters or more: a path that fits the length limit then
// leaves room for it.
Handle CreateTemporary(const std::wstring &target, std::wstring &name)
{
    const std::size_t slash = target.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
    const std::size_t length = std::clamp<std::size_t>(target.size() - folder.size(), 6, 16);
    static constexpr wchar_t Letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long state = ::GetTickCount64() * 6364136223846793005ull
        + ::GetCurrentProcessId() * 1442695040888963407ull;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = folder + L"~";
        while (name.size() < folder.size() + length) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            name += Letters[(state >> 33) % (sizeof Letters / sizeof *Letters - 1)];
        }
        Handle file(::CreateFileW(
            name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid() || ::GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return Handle();
}

enum class Replaced { Done, Failed, NotPossible };

bool IsNoRoom(DWORD code)
{
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

// The normal way: the text goes to a temporary beside `target` that then takes its place, so
// the old text stays whole until the new one is complete on disk. NotPossible leaves everything
// as it was; the caller then writes in place. `marks` are the old file's attributes.
Replaced ReplaceWithTemporary(const std::wstring &target, std::optional<DWORD> marks,
    std::string_view contents, SaveFailure &failure)
{
    std::wstring name;
    Handle temporary = CreateTemporary(target, name);
    if (!temporary.valid())
        return Replaced::NotPossible;
    Replaced result = Replaced::Done;
    if (!WriteAll(temporary.get(), contents) || !::FlushFileBuffers(temporary.get())
        || !temporary.close()) {
        failure = Failed(SaveFailure::Step::Write);
        // Without room for a second copy the file can still be rewritten in place.
        result
            = IsNoRoom(static_cast<DWORD>(failure.code)) ? Replaced::NotPossible : Replaced::Failed;
    } else if (marks) {
        // ReplaceFileW carries the old file's security and creation time over, and fails
        // rather than lose them; its hidden or system mark it does not carry everywhere.
        constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
            | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((*marks & Kept && !::SetFileAttributesW(name.c_str(), *marks & Kept))
            || !::ReplaceFileW(target.c_str(), name.c_str(), nullptr, 0, nullptr, nullptr))
            result = Replaced::NotPossible;
    } else if (!::MoveFileExW(name.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        result = Replaced::NotPossible;
    }
    if (result != Replaced::Done)
        ::DeleteFileW(name.c_str());
    return result;
}

// The name of the file a handle is open on, with links followed.
std::wstring FinalName(HANDLE file, const std::wstring &fallback)
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
        if (length == 0)
            return fallback;
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(length);
    }
}

} // namespace

std::optional<SaveFailure> SaveFile(const std::filesystem::path &path, std::string_view contents,
    std::chrono::milliseconds patience)
{
    std::wstring target = path.native();
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists
        && ::GetLastError() != ERROR_FILE_NOT_FOUND) { // no such folder, a refused name, ...
        const DWORD cause = ::GetLastError();
        // Not every system has attributes for a pipe (Wine answers ERROR_BAD_DEV_TYPE).
        if (Handle stream = OpenStream(target); stream.valid())
            return SaveStream(stream, contents, patience);
        return Failed(SaveFailure::Step::Open, cause);
    }
    // Windows itself answers so when a folder or a read-only file is opened for writing; a
    // replace would go around the read-only mark.
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return Failed(SaveFailure::Step::Open, ERROR_ACCESS_DENIED);

    bool inPlace = false;
    if (exists) {
        // Opening for writing, as the save itself will, asks whether we may: the user's rights,
        // and whether another program holds the file open.
        Handle probe(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
        if (!probe.valid())
            return Failed(SaveFailure::Step::Open);
        // A device or pipe is written as it is: there is no file to replace.
        if (::GetFileType(probe.get()) != FILE_TYPE_DISK)
            return SaveStream(probe, contents, patience);
        BY_HANDLE_FILE_INFORMATION info {};
        // A file with more names than one keeps them only if written in place.
        inPlace = !::GetFileInformationByHandle(probe.get(), &info) || info.nNumberOfLinks > 1;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            target = FinalName(probe.get(), target);
    }
    SaveFailure failure {};
    const Replaced replaced = inPlace
        ? Replaced::NotPossible
        : ReplaceWithTemporary(
            target, exists ? std::optional<DWORD>(attributes) : std::nullopt, contents, failure);
    if (replaced != Replaced::NotPossible)
        return replaced == Replaced::Done ? std::nullopt : std::optional(failure);

    // Creating the file itself says why it cannot be, where the temporary could not.
    Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr,
        exists ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return Failed(SaveFailure::Step::Open);
    auto failed = WriteInPlace(file, contents);
    if (failed && !exists) {
        file.close();
        ::DeleteFileW(target.c_str());
    }
    return failed;
}

std::string SystemErrorText(int code)
{
    wchar_t *buffer = nullptr;
    // Language 0: the user's, else the system's, as Windows' own messages are.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty()
        && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n'
            || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        return "Unknown error " + std::to_string(code);
    const int size = ::WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
        nullptr, nullptr);
    return utf8;
}

} // namespace tesilka
