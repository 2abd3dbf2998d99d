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
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            if (valid())
                ::CloseHandle(handle_);
            handle_ = other.handle_;
            other.handle_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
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

// No write call answers ERROR_CANCELLED: the writers below use it for a stop asked by the caller.
SaveFailure WriteFailed(DWORD code = ::GetLastError())
{
    return {code == ERROR_CANCELLED ? SaveFailure::Step::Cancelled : SaveFailure::Step::Write,
        static_cast<int>(code)};
}

// The caller's progress function and how far the text has come.
struct Progress {
    const SaveProgress &ask;
    std::size_t total;
    std::size_t written = 0;

    // False, with the last error ERROR_CANCELLED, where the caller wants the save stopped.
    bool carryOn(std::size_t more = 0)
    {
        written += more;
        if (!ask || ask(written, total))
            return true;
        ::SetLastError(ERROR_CANCELLED);
        return false;
    }
};

// Small enough that the caller hears of a slow file often, large enough to cost nothing.
constexpr DWORD Piece = 256 * 1024;
// How often a stream that takes nothing asks the caller whether to go on waiting.
constexpr DWORD TickMs = 50;

bool WriteAll(HANDLE file, std::string_view bytes, Progress &progress)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), Piece));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
        if (!progress.carryOn(written))
            return false;
    }
    return true;
}

// A pipe or device waits on whoever is at its other end, who may never read again, while a
// file's write ends by itself, done or failed. So a stream that takes no piece for `patience`
// fails the save rather than wait for ever; a slow reader that keeps taking pieces gets them
// all. A write to a pipe ends only once all of it is taken, hence the small pieces. While it
// waits, the caller is asked every tick, so that a window can keep answering.
bool WriteStream(
    HANDLE stream, std::string_view bytes, std::chrono::milliseconds patience, Progress &progress)
{
    const HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done)
        return false;
    const Handle closesDone(done);
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 4096));
        OVERLAPPED pending {};
        pending.hEvent = done;
        DWORD written = 0;
        if (!::WriteFile(stream, bytes.data(), piece, nullptr, &pending)) {
            if (::GetLastError() != ERROR_IO_PENDING)
                return false;
            const ULONGLONG deadline
                = ::GetTickCount64() + static_cast<ULONGLONG>(patience.count());
            DWORD waited = WAIT_TIMEOUT;
            bool stopped = false;
            while ((waited = ::WaitForSingleObject(done, TickMs)) == WAIT_TIMEOUT
                && ::GetTickCount64() < deadline)
                if (!progress.carryOn()) {
                    stopped = true;
                    break;
                }
            if (waited != WAIT_OBJECT_0) {
                ::CancelIoEx(stream, &pending);
                // The write may still have ended; either way it is over before `pending` goes.
                if (!::GetOverlappedResult(stream, &pending, &written, TRUE)) {
                    ::SetLastError(stopped ? ERROR_CANCELLED : ERROR_TIMEOUT);
                    return false;
                }
                bytes.remove_prefix(written);
                if (!progress.carryOn(written) || stopped) {
                    ::SetLastError(ERROR_CANCELLED);
                    return false;
                }
                continue;
            }
        }
        if (!::GetOverlappedResult(stream, &pending, &written, FALSE))
            return false;
        bytes.remove_prefix(written);
        if (!progress.carryOn(written))
            return false;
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

std::optional<SaveFailure> SaveStream(Handle &stream, std::string_view contents,
    std::chrono::milliseconds patience, Progress &progress)
{
    if (!WriteStream(stream.get(), contents, patience, progress))
        return WriteFailed();
    if (!stream.close())
        return Failed(SaveFailure::Step::Write);
    return std::nullopt;
}

bool SetLength(HANDLE file, LONGLONG length)
{
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// The part of the old text that the new one will overwrite, read first so that a write failing
// part-way can put it back; nullopt where the file could not be opened for reading.
std::optional<std::string> ReadHead(HANDLE file, bool readable, std::size_t length)
{
    std::string head(length, '\0');
    std::size_t done = 0;
    while (readable && done < length) {
        DWORD got = 0;
        if (!::ReadFile(file, head.data() + done,
                static_cast<DWORD>(std::min<std::size_t>(length - done, Piece)), &got, nullptr)
            || got == 0)
            return std::nullopt;
        done += got;
    }
    return readable ? std::optional(head) : std::nullopt;
}

bool Rewind(HANDLE file)
{
    LARGE_INTEGER start {};
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
}

// Rewrites an open file with `contents`, all or nothing as far as the system allows: the room for
// a longer text is taken first, so that a full disk fails before the old text is touched, and a
// write that fails part-way all the same (an I/O error, the caller's stop) puts the old text
// back from its head, read first where the file could be opened for reading.
std::optional<SaveFailure> WriteInPlace(
    Handle &file, bool readable, std::string_view contents, Progress &progress)
{
    LARGE_INTEGER old {};
    if (!::GetFileSizeEx(file.get(), &old))
        return Failed(SaveFailure::Step::Write);
    const auto length = static_cast<LONGLONG>(contents.size());
    const auto head = ReadHead(
        file.get(), readable, std::min(static_cast<std::size_t>(old.QuadPart), contents.size()));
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
    if (!Rewind(file.get()) || !WriteAll(file.get(), contents, progress)
        || !SetLength(file.get(), length) || !::FlushFileBuffers(file.get())) {
        const SaveFailure failure = WriteFailed();
        // Best effort: whatever failed may fail again. Without the head, the old length at
        // least.
        const SaveProgress none;
        Progress quiet {none, 0};
        if ((!head || (Rewind(file.get()) && WriteAll(file.get(), *head, quiet)))
            && SetLength(file.get(), old.QuadPart))
            ::FlushFileBuffers(file.get());
        return failure;
    }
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
    std::string_view contents, Progress &progress, SaveFailure &failure)
{
    std::wstring name;
    Handle temporary = CreateTemporary(target, name);
    if (!temporary.valid()) {
        // Handles run out for the whole program, not for this file: the user can close
        // something and try again.
        if (::GetLastError() != ERROR_TOO_MANY_OPEN_FILES)
            return Replaced::NotPossible;
        failure = Failed(SaveFailure::Step::Open);
        return Replaced::Failed;
    }
    Replaced result = Replaced::Done;
    if (!WriteAll(temporary.get(), contents, progress) || !::FlushFileBuffers(temporary.get())
        || !temporary.close()) {
        failure = WriteFailed();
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
    std::chrono::milliseconds patience, const SaveProgress &progress)
{
    Progress told {progress, contents.size()};
    std::wstring target = path.native();
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists
        && ::GetLastError() != ERROR_FILE_NOT_FOUND) { // no such folder, a refused name, ...
        const DWORD cause = ::GetLastError();
        // Not every system has attributes for a pipe (Wine answers ERROR_BAD_DEV_TYPE).
        if (Handle stream = OpenStream(target); stream.valid())
            return SaveStream(stream, contents, patience, told);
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
            return SaveStream(probe, contents, patience, told);
        BY_HANDLE_FILE_INFORMATION info {};
        // A file with more names than one keeps them only if written in place.
        inPlace = !::GetFileInformationByHandle(probe.get(), &info) || info.nNumberOfLinks > 1;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            target = FinalName(probe.get(), target);
    }
    SaveFailure failure {};
    const Replaced replaced = inPlace
        ? Replaced::NotPossible
        : ReplaceWithTemporary(target, exists ? std::optional<DWORD>(attributes) : std::nullopt,
            contents, told, failure);
    if (replaced != Replaced::NotPossible)
        return replaced == Replaced::Done ? std::nullopt : std::optional(failure);
    told.written = 0;

    // Creating the file itself says why it cannot be, where the temporary could not. Opened to
    // be read as well where that is allowed, so that the old text can be put back.
    const DWORD disposition = exists ? OPEN_EXISTING : CREATE_NEW;
    Handle file(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool readable = file.valid();
    if (!readable && ::GetLastError() == ERROR_ACCESS_DENIED)
        file = Handle(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return Failed(SaveFailure::Step::Open);
    auto failed = WriteInPlace(file, readable, contents, told);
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
