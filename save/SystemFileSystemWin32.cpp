// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemFileSystem.h"

#include "LayerTools.h"
#include "SavePolicy.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tesilka {

namespace {

int Error()
{
    const DWORD code = ::GetLastError();
    return code != 0 ? static_cast<int>(code) : static_cast<int>(ERROR_GEN_FAILURE);
}

void Close(HANDLE &handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

OVERLAPPED At(std::uint64_t offset)
{
    OVERLAPPED at {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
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

std::wstring FolderOf(const std::wstring &name)
{
    const std::size_t slash = name.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : name.substr(0, slash + 1);
}

// Whether the file system `file` is on keeps a security descriptor for each file: not FAT's.
// Where it cannot say, it is taken to keep one.
bool KeepsSecurity(HANDLE file)
{
    DWORD flags = 0;
    return !::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)
        || (flags & FILE_PERSISTENT_ACLS);
}

constexpr SECURITY_INFORMATION Identity
    = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// The owner, group and DACL of the file `name`, self-relative.
int ReadSecurity(const std::wstring &name, std::vector<BYTE> &into)
{
    into.clear();
    DWORD size = 0;
    while (!::GetFileSecurityW(
        name.c_str(), Identity, into.data(), static_cast<DWORD>(into.size()), &size)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= into.size()) {
            const int code = Error();
            into.clear();
            return code;
        }
        into.resize(size);
    }
    return 0;
}

// A descriptor of `dacl` alone, protected so that nothing of the folder's is added to it.
bool Protected(PACL dacl, SECURITY_DESCRIPTOR &into)
{
    return ::InitializeSecurityDescriptor(&into, SECURITY_DESCRIPTOR_REVISION)
        && ::SetSecurityDescriptorDacl(&into, TRUE, dacl, FALSE)
        && ::SetSecurityDescriptorControl(&into, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

// `from`'s DACL, protected, and, where `own`, its owner and group. It points into `from`.
bool NewFileSecurity(std::vector<BYTE> &from, bool own, SECURITY_DESCRIPTOR &into)
{
    const PSECURITY_DESCRIPTOR source = from.data();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSID group = nullptr;
    // No DACL lets everyone in; a new file without one would take the folder's instead.
    return ::GetSecurityDescriptorDacl(source, &present, &dacl, &defaulted)
        && Protected(present ? dacl : nullptr, into)
        && (!own
            || (::GetSecurityDescriptorOwner(source, &owner, &defaulted)
                && ::SetSecurityDescriptorOwner(&into, owner, FALSE)
                && ::GetSecurityDescriptorGroup(source, &group, &defaulted)
                && ::SetSecurityDescriptorGroup(&into, group, FALSE)));
}

// Lets this process delete a file of its own that its DACL does not let it delete: an owner may
// always change the DACL. Nobody else is let in meanwhile.
bool AllowDelete(const std::wstring &name)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    std::vector<BYTE> user(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    DWORD size = 0;
    const bool known = ::GetTokenInformation(
        token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
    ::CloseHandle(token);
    if (!known)
        return false;
    const PSID me = reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
    std::vector<BYTE> acl(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(me));
    const auto dacl = reinterpret_cast<PACL>(acl.data());
    SECURITY_DESCRIPTOR descriptor {};
    // Writing too, for Wine: it takes a file no one may write as read-only, and keeps it. (Its
    // SetNamedSecurityInfoW does not give a file the DACL asked for.)
    return ::InitializeAcl(dacl, static_cast<DWORD>(acl.size()), ACL_REVISION)
        && ::AddAccessAllowedAce(dacl, ACL_REVISION, DELETE | FILE_WRITE_DATA, me)
        && Protected(dacl, descriptor)
        && ::SetFileSecurityW(name.c_str(),
            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &descriptor);
}

// Which file a handle is open on, whatever its name.
struct FileId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    friend bool operator==(const FileId &, const FileId &) = default;
};

std::optional<FileId> IdOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return FileId {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Deletes what `name` holds only while it is the file `id`: checked and deleted through one
// handle, so that another file put under the name meanwhile stays. 0, or the error.
int RemoveIfSame(const std::wstring &name, const std::optional<FileId> &id)
{
    const HANDLE file = ::CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Error();
    FILE_DISPOSITION_INFO gone {TRUE};
    int code = 0;
    if (!id || IdOf(file) != id)
        code = ERROR_FILE_NOT_FOUND;
    else if (!::SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone))
        code = Error();
    ::CloseHandle(file);
    return code;
}

} // namespace

struct SystemFileSystem::Handles {
    std::wstring name;
    HANDLE stream = INVALID_HANDLE_VALUE; // a pipe or device, opened overlapped
    HANDLE file = INVALID_HANDLE_VALUE; // the target, for reading where allowed and writing
    HANDLE temporary = INVALID_HANDLE_VALUE;
    std::wstring temporaryName;
    DWORD attributes = 0; // the old file's
    std::vector<BYTE> security; // the old file's owner, group and DACL; none on FAT
    bool exists = false;
    bool readable = false;
    std::optional<FileId> created; // the file this save made
    std::optional<FileId> temporaryId;

    ~Handles()
    {
        Close(stream);
        Close(file);
        Close(temporary);
    }

    // The file itself, opened for an in-place write on first use.
    HANDLE target()
    {
        if (file == INVALID_HANDLE_VALUE)
            file = ::CreateFileW(name.c_str(),
                readable ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                FILE_ATTRIBUTE_NORMAL, nullptr);
        return file;
    }
};

SystemFileSystem::SystemFileSystem(std::filesystem::path path)
    : FileSystem({ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL,
        ERROR_FILE_TOO_LARGE, ERROR_TIMEOUT, ERROR_NOT_ENOUGH_MEMORY, ERROR_TOO_MANY_OPEN_FILES,
        ERROR_TOO_MANY_OPEN_FILES, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,
        ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED})
    , h_(std::make_unique<Handles>())
{
    h_->name = path.native();
}

SystemFileSystem::~SystemFileSystem() = default;

void SystemFileSystem::enterWorker() { }

bool SystemFileSystem::endAsked()
{
    return false;
}

int SystemFileSystem::open(OpenedFile &opened)
{
    h_->attributes = ::GetFileAttributesW(h_->name.c_str());
    h_->exists = h_->attributes != INVALID_FILE_ATTRIBUTES;
    // Opening for writing, as the save itself will, asks whether we may: the user's rights,
    // and whether another program holds the file open. Overlapped, for a pipe or device.
    constexpr DWORD Overlapped = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED;
    if (!h_->exists) {
        const DWORD cause = ::GetLastError();
        if (cause == ERROR_FILE_NOT_FOUND) {
            // Made now, as the shell's ">" would, so that the rest of the save is a replace.
            h_->file = ::CreateFileW(h_->name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h_->file == INVALID_HANDLE_VALUE)
                return Error();
            h_->created = IdOf(h_->file);
            Close(h_->file);
            opened.created = true;
            h_->readable = true;
            return 0;
        }
        // Not every system has attributes for a pipe (Wine answers ERROR_BAD_DEV_TYPE).
        h_->stream = ::CreateFileW(
            h_->name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, Overlapped, nullptr);
        if (h_->stream == INVALID_HANDLE_VALUE || ::GetFileType(h_->stream) == FILE_TYPE_DISK) {
            Close(h_->stream);
            return static_cast<int>(cause);
        }
        opened.stream = true;
        return 0;
    }
    // Windows itself answers so when a folder is opened for writing; Wine may not.
    if (h_->attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_ACCESS_DENIED;
    opened.readOnly = h_->attributes & FILE_ATTRIBUTE_READONLY;
    HANDLE probe = ::CreateFileW(
        h_->name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, Overlapped, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return Error();
    // A device or pipe is written as it is: there is no file to replace.
    if (::GetFileType(probe) != FILE_TYPE_DISK) {
        h_->stream = probe;
        opened.stream = true;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = ::GetFileInformationByHandle(probe, &info) != 0;
    opened.links = known ? info.nNumberOfLinks : 0;
    opened.size = known ? (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow : 0;
    if (h_->attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        h_->name = FinalName(probe, h_->name);
    const bool secured = KeepsSecurity(probe);
    ::CloseHandle(probe);
    // The temporary is made with the old file's security, which may not be readable (no
    // READ_CONTROL); FAT keeps none.
    opened.identityReadable = !secured || ReadSecurity(h_->name, h_->security) == 0;
    HANDLE reader = ::CreateFileW(h_->name.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    h_->readable = reader != INVALID_HANDLE_VALUE;
    Close(reader);
    opened.readable = h_->readable;
    return 0;
}

// The handle for an in-place write shares nothing: another save cannot open the file meanwhile.
int SystemFileSystem::lock(std::uint64_t &size)
{
    LARGE_INTEGER length {};
    if (h_->target() == INVALID_HANDLE_VALUE || !::GetFileSizeEx(h_->target(), &length))
        return Error();
    size = static_cast<std::uint64_t>(length.QuadPart);
    return 0;
}

std::uint64_t SystemFileSystem::sizeLimit()
{
    return UINT64_MAX;
}

int SystemFileSystem::readAt(std::uint64_t offset, char *into, std::size_t size, std::size_t &got)
{
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    got = 0;
    if (!::ReadFile(h_->target(), into, static_cast<DWORD>(size), &read, &at)
        && ::GetLastError() != ERROR_HANDLE_EOF)
        return Error();
    got = read;
    return 0;
}

int SystemFileSystem::writeAt(
    File file, std::uint64_t offset, std::string_view bytes, std::size_t &done)
{
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    const bool ok = ::WriteFile(file == File::Target ? h_->target() : h_->temporary, bytes.data(),
        static_cast<DWORD>(bytes.size()), &written, &at);
    done = written;
    return ok ? 0 : Error();
}

// A write to a pipe ends only once all of it is taken, hence the small pieces.
int SystemFileSystem::writeStream(
    std::string_view bytes, std::chrono::milliseconds wait, std::size_t &done)
{
    done = 0;
    const HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ended)
        return Error();
    OVERLAPPED pending {};
    pending.hEvent = ended;
    DWORD written = 0;
    int code = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 4096));
    if (!::WriteFile(h_->stream, bytes.data(), piece, nullptr, &pending)) {
        if (::GetLastError() != ERROR_IO_PENDING) {
            code = Error();
        } else if (::WaitForSingleObject(ended, static_cast<DWORD>(wait.count()))
            != WAIT_OBJECT_0) {
            ::CancelIoEx(h_->stream, &pending);
            // The write may still have ended; either way it is over before `pending` goes.
            if (::GetOverlappedResult(h_->stream, &pending, &written, TRUE))
                done = written;
            ::CloseHandle(ended);
            return 0;
        }
    }
    if (code == 0) {
        if (::GetOverlappedResult(h_->stream, &pending, &written, FALSE))
            done = written;
        else
            code = Error();
    }
    ::CloseHandle(ended);
    return code;
}

int SystemFileSystem::reserve(std::uint64_t size)
{
    // Not every file system takes an allocation (Wine's do not).
    FILE_ALLOCATION_INFO room {};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(h_->target(), FileAllocationInfo, &room, sizeof room)
        && ::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED
        && ::GetLastError() != ERROR_INVALID_PARAMETER)
        return Error();
    return 0;
}

int SystemFileSystem::setLength(std::uint64_t size)
{
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(h_->target(), FileEndOfFileInfo, &end, sizeof end)
        ? 0
        : Error();
}

int SystemFileSystem::flush(File file)
{
    return ::FlushFileBuffers(file == File::Target ? h_->target() : h_->temporary) ? 0 : Error();
}

int SystemFileSystem::close(File file)
{
    HANDLE &closed = file == File::Target
        ? (h_->stream != INVALID_HANDLE_VALUE ? h_->stream : h_->file)
        : h_->temporary;
    const HANDLE handle = closed;
    closed = INVALID_HANDLE_VALUE;
    // Closed now, so that a late write error is seen.
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) ? 0 : Error();
}

// Named beside the target, no longer than the target's own name where that has six characters
// or more, so that a path that fits the length limit leaves room for it. Made with the old file's
// DACL, protected, and its owner and group where this process may give them; the saver is the
// owner otherwise, as Windows would make it. Opened with the right to delete it, which that
// DACL may not give.
int SystemFileSystem::createTemporary()
{
    const std::wstring folder = FolderOf(h_->name);
    const std::size_t length = std::clamp<std::size_t>(h_->name.size() - folder.size(), 6, 16);
    SECURITY_DESCRIPTOR descriptor {};
    SECURITY_ATTRIBUTES attributes {sizeof attributes, &descriptor, FALSE};
    bool own = true;
    if (!h_->security.empty() && !NewFileSecurity(h_->security, own, descriptor))
        return Error();
    int code = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 100 && code == ERROR_FILE_EXISTS; ++attempt) {
        const std::string letters = RandomLetters(length - 1);
        h_->temporaryName = folder + L"~" + std::wstring(letters.begin(), letters.end());
        h_->temporary = ::CreateFileW(h_->temporaryName.c_str(), GENERIC_WRITE | DELETE, 0,
            h_->security.empty() ? nullptr : &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
            nullptr);
        code = h_->temporary == INVALID_HANDLE_VALUE ? Error() : 0;
        // Only a privilege lets a process give its new file another owner.
        if (own && (code == ERROR_INVALID_OWNER || code == ERROR_INVALID_PRIMARY_GROUP)) {
            own = false;
            if (!NewFileSecurity(h_->security, own, descriptor))
                return Error();
            code = ERROR_FILE_EXISTS;
        }
    }
    if (code != 0)
        h_->temporaryName.clear();
    else
        h_->temporaryId = IdOf(h_->temporary);
    return code;
}

int SystemFileSystem::replace()
{
    // ReplaceFileW carries the old file's security and creation time over, and fails rather
    // than lose them; its hidden or system mark it does not carry everywhere.
    constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
        | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD marks = h_->exists ? h_->attributes & Kept : 0;
    if ((marks && !::SetFileAttributesW(h_->temporaryName.c_str(), marks))
        || !::ReplaceFileW(
            h_->name.c_str(), h_->temporaryName.c_str(), nullptr, 0, nullptr, nullptr))
        return Error();
    h_->temporaryName.clear();
    return 0;
}

void SystemFileSystem::removeTemporary()
{
    // Through its own handle while that is open: it may delete the file whatever the DACL says.
    FILE_DISPOSITION_INFO gone {TRUE};
    if (h_->temporary != INVALID_HANDLE_VALUE
        && ::SetFileInformationByHandle(h_->temporary, FileDispositionInfo, &gone, sizeof gone))
        h_->temporaryName.clear();
    Close(h_->temporary);
    const std::wstring &name = h_->temporaryName;
    if (!name.empty() && RemoveIfSame(name, h_->temporaryId) == ERROR_ACCESS_DENIED
        && AllowDelete(name))
        RemoveIfSame(name, h_->temporaryId);
    h_->temporaryName.clear();
}

// Through its handle, which the worker may be writing through: the file goes once that is
// closed, at the latest when the process ends.
void SystemFileSystem::unnameTemporary()
{
    FILE_DISPOSITION_INFO gone {TRUE};
    if (h_->temporary != INVALID_HANDLE_VALUE
        && ::SetFileInformationByHandle(h_->temporary, FileDispositionInfo, &gone, sizeof gone))
        h_->temporaryName.clear();
}

void SystemFileSystem::removeCreated()
{
    Close(h_->file);
    RemoveIfSame(h_->name, h_->created);
}

std::optional<SaveFailure> SaveFile(const std::filesystem::path &path, std::string_view contents,
    std::chrono::milliseconds patience, const SaveProgress &progress)
{
    return SavePolicy::Run(std::make_shared<SystemFileSystem>(path), contents, patience, progress);
}

std::string SystemErrorText(int code)
{
    wchar_t *buffer = nullptr;
    // Language 0: the user's, else the system's, as Windows' own messages are.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const std::wstring text = Trimmed(std::wstring(buffer, length));
    ::LocalFree(buffer);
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
