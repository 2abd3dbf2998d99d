// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSave.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace tesilka {

namespace {

// Closes the descriptor it holds when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : fd_(fd)
    {
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now, so that a late write error (NFS reports some only here) is seen.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

SaveFailure Failed(SaveFailure::Step step, int code = errno)
{
    return {step, code};
}

// Writes all of `bytes` at `offset`; false with errno set on failure.
bool WriteAt(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A pipe or device waits on whoever is at its other end, who may never read again, while a
// file's write ends by itself, done or failed. So a stream that takes no byte for `patience`
// fails the save rather than hold the window for ever; a slow reader that keeps taking bytes
// gets them all.
bool WriteStream(int fd, std::string_view bytes, std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + patience;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            deadline = Clock::now() + patience;
            continue;
        }
        if (written < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        ::pollfd ready {fd, POLLOUT, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// A write to a pipe whose reader has gone raises SIGPIPE, one over a size limit SIGXFSZ; either
// ends the program unless the application has set them aside. Held back on this thread while
// the save runs, they become the errors their writes return, and those our writes raised are
// taken before they are let through again.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGPIPE);
        sigaddset(&held, SIGXFSZ);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
        sigset_t pending;
        sigemptyset(&ours_);
        if (::sigpending(&pending) != 0)
            return;
        for (const int signal : {SIGPIPE, SIGXFSZ})
            if (!sigismember(&pending, signal)) // one pending already is not ours to take
                sigaddset(&ours_, signal);
    }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
    ~SignalsHeld()
    {
        const timespec now {};
        while (::sigtimedwait(&ours_, nullptr, &now) > 0) { }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t previous_;
    sigset_t ours_;
};

bool IsNoRoom(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// Where a file is: its folder, held open, and its name in it. Everything the save makes or
// renames goes through the folder's descriptor, so the length of the path does not matter.
struct Place {
    Descriptor folder;
    std::string name;
};

#ifdef O_PATH
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC; // no read right needed
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool OpenPlace(const std::filesystem::path &path, Place &place)
{
    const std::filesystem::path folder = path.parent_path();
    place.folder.reset(::open(folder.empty() ? "." : folder.c_str(), FolderFlags));
    place.name = path.filename().string();
    return place.folder.get() >= 0 && !place.name.empty();
}

bool Holds(const Place &place, const struct stat &file)
{
    struct stat found { };
    return ::fstatat(place.folder.get(), place.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0
        && found.st_dev == file.st_dev && found.st_ino == file.st_ino;
}

// Finds the opened file's place from the file itself: the name given, unless that is a link;
// then the name the system has for what it opened. A name read out of the link could point
// elsewhere than the system let us go.
bool Locate(int fd, const struct stat &opened, const std::filesystem::path &given, Place &place)
{
    if (OpenPlace(given, place) && Holds(place, opened))
        return true;
#ifdef __linux__
    std::array<char, PATH_MAX> name {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), name.data(), name.size());
    if (length > 0 && static_cast<std::size_t>(length) < name.size() && name[0] == '/'
        && OpenPlace(std::string(name.data(), static_cast<std::size_t>(length)), place)
        && Holds(place, opened))
        return true;
#else
    (void)fd;
#endif
    return false;
}

// Creates a new file beside the target whose name no one else uses. The kernel applies the
// umask (or the folder's default ACL) to `mode`, just as it would for the target itself.
int CreateTemporary(const Place &target, mode_t mode, std::string &name)
{
    std::string base(".");
    base += target.name;
    if (base.size() + 8 > NAME_MAX) // the decoration must not push the name over the limit
        base = ".tesilka";
    static constexpr char Letters[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(".XXXXXX");
        for (std::size_t i = 1; i < suffix.size(); ++i)
            suffix[i] = Letters[pick(random)];
        name = base + suffix;
        const int fd = ::openat(target.folder.get(), name.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

#ifdef __linux__
// The names of a file's extended attributes; nullopt where they cannot be read.
std::optional<std::vector<std::string>> AttributeNames(int fd)
{
    const ssize_t listed = ::flistxattr(fd, nullptr, 0);
    if (listed < 0)
        return errno == ENOTSUP ? std::optional(std::vector<std::string>()) : std::nullopt;
    std::vector<char> list(static_cast<std::size_t>(listed));
    const ssize_t length = ::flistxattr(fd, list.data(), list.size());
    if (length < 0)
        return std::nullopt;
    std::vector<std::string> names;
    for (const char *name = list.data(); name < list.data() + length; name += std::strlen(name) + 1)
        names.emplace_back(name);
    return names;
}

// Makes the temporary's extended attributes (ACLs among them) exactly the old file's.
bool CopyAttributes(int from, int to)
{
    const auto kept = AttributeNames(from);
    const auto present = AttributeNames(to);
    if (!kept || !present)
        return false;
    // What the folder gave the new file and the old one lacks, a default ACL say, would let
    // others in.
    for (const std::string &name : *present)
        if (std::find(kept->begin(), kept->end(), name) == kept->end()
            && ::fremovexattr(to, name.c_str()) != 0)
            return false;
    for (const std::string &name : *kept) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::vector<char> value(static_cast<std::size_t>(size));
        if (::fgetxattr(from, name.c_str(), value.data(), value.size()) != size)
            return false;
        // A security label the new file already carries needs no (privileged) copy.
        std::vector<char> carried(value.size() + 1);
        if (::fgetxattr(to, name.c_str(), carried.data(), carried.size()) == size
            && std::equal(value.begin(), value.end(), carried.begin()))
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}
#endif

// Gives the temporary the old file's owner, group, extended attributes and mode. False when
// any of it cannot be had: the file is then better written in place.
bool CopyIdentity(int from, const struct stat &old, int to)
{
    // What the temporary got is compared, not what a new file usually gets: a set-group-ID
    // folder gives its own group.
    struct stat made { };
    if (::fstat(to, &made) != 0)
        return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        && ::fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
#ifdef __linux__
    if (!CopyAttributes(from, to))
        return false;
#else
    (void)from;
#endif
    // Last, since an ACL written above sets the group's bits too.
    return ::fchmod(to, old.st_mode & 07777) == 0;
}

void FlushFolder(const Place &place)
{
    // The rename is only durable once the folder itself is on disk.
    const Descriptor fd(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

enum class Replaced { Done, Failed, NotPossible };

// The normal way: the text goes to a temporary that then takes the file's name, so the old text
// stays whole until the new one is complete on disk. NotPossible leaves everything as it was.
Replaced ReplaceWithTemporary(const Place &target, const struct stat *old, int oldFd,
    std::string_view contents, SaveFailure &failure)
{
    std::string temporary;
    Descriptor fd(CreateTemporary(target, old ? old->st_mode & 0666 : 0666, temporary));
    if (fd.get() < 0)
        return Replaced::NotPossible;
    Replaced result = Replaced::Done;
    if (old && !CopyIdentity(oldFd, *old, fd.get())) {
        result = Replaced::NotPossible;
    } else if (!WriteAll(fd.get(), contents) || ::fsync(fd.get()) != 0 || !fd.close()) {
        failure = Failed(SaveFailure::Step::Write);
        // Without room for a second copy the file can still be rewritten in place.
        result = IsNoRoom(failure.code) ? Replaced::NotPossible : Replaced::Failed;
    } else if (::renameat(
                   target.folder.get(), temporary.c_str(), target.folder.get(), target.name.c_str())
        != 0) {
        result = Replaced::NotPossible; // e.g. someone else's file in a sticky folder
    }
    if (result != Replaced::Done) {
        ::unlinkat(target.folder.get(), temporary.c_str(), 0);
        return result;
    }
    FlushFolder(target);
    return result;
}

// Rewrites the open file itself, keeping its inode and so everything that belongs to it. The
// room for the new text is secured before any old byte is changed, so running out of it leaves
// the old text whole.
std::optional<SaveFailure> WriteInPlace(int fd, off_t oldSize, std::string_view contents)
{
    const auto newSize = static_cast<off_t>(contents.size());
#ifdef __linux__
    if (newSize > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS)
        return Failed(SaveFailure::Step::Write);
#endif
    // Where the file grows, the new tail is written first: if even that fails, cutting it off
    // again restores the old text exactly. Filesystems without reservation get this much too.
    if (newSize > oldSize) {
        if (!WriteAt(fd, contents.substr(static_cast<std::size_t>(oldSize)), oldSize)) {
            const SaveFailure failure = Failed(SaveFailure::Step::Write);
            [[maybe_unused]] const int ignored = ::ftruncate(fd, oldSize);
            return failure;
        }
        contents = contents.substr(0, static_cast<std::size_t>(oldSize));
    }
    if (!WriteAt(fd, contents, 0) || ::ftruncate(fd, newSize) != 0 || ::fdatasync(fd) != 0)
        return Failed(SaveFailure::Step::Write);
    return std::nullopt;
}

// A name where nothing is yet: the temporary takes it, so the file appears only once whole.
std::optional<SaveFailure> SaveNewFile(const std::filesystem::path &path, std::string_view contents)
{
    Place place;
    if (OpenPlace(path, place)) {
        SaveFailure failure {};
        const Replaced replaced = ReplaceWithTemporary(place, nullptr, -1, contents, failure);
        if (replaced != Replaced::NotPossible)
            return replaced == Replaced::Done ? std::nullopt : std::optional(failure);
    }
    // Let creating the file itself say why it cannot be (an unwritable or missing folder).
    Descriptor fresh(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
    if (fresh.get() < 0)
        return Failed(SaveFailure::Step::Open);
    auto failed = WriteInPlace(fresh.get(), 0, contents);
    if (!failed && !fresh.close())
        failed = Failed(SaveFailure::Step::Write);
    if (failed)
        ::unlink(path.c_str());
    return failed;
}

// An open regular file: replaced where it is, or else rewritten in place.
std::optional<SaveFailure> SaveOpenFile(
    Descriptor &file, const struct stat &old, const Place *place, std::string_view contents)
{
    // Other names for the same file would keep the old text if it were replaced.
    if (place && old.st_nlink == 1) {
        SaveFailure failure {};
        const Replaced replaced = ReplaceWithTemporary(*place, &old, file.get(), contents, failure);
        if (replaced != Replaced::NotPossible)
            return replaced == Replaced::Done ? std::nullopt : std::optional(failure);
    }
    if (auto failure = WriteInPlace(file.get(), old.st_size, contents))
        return failure;
    if (!file.close())
        return Failed(SaveFailure::Step::Write);
    return std::nullopt;
}

} // namespace

std::optional<SaveFailure> SaveFile(const std::filesystem::path &path, std::string_view contents,
    std::chrono::milliseconds patience)
{
    const SignalsHeld held;

    // The name is opened as given, so the system decides which links may be followed, as for
    // any program; the save then works on what was opened. Opening for writing also asks
    // whether we may change the file: a rename alone would go around a read-only one.
    // O_NONBLOCK keeps a pipe without a reader from hanging.
    constexpr int Flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    Descriptor file(::open(path.c_str(), Flags));
    bool created = false;
    if (file.get() < 0) {
        if (errno != ENOENT)
            return Failed(SaveFailure::Step::Open);
        struct stat link { };
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return SaveNewFile(path, contents);
        // A link to nothing: opening it creates the file it points at, as for any program.
        file.reset(::open(path.c_str(), Flags | O_CREAT, 0666));
        if (file.get() < 0)
            return Failed(SaveFailure::Step::Open);
        created = true;
    }

    struct stat old { };
    if (::fstat(file.get(), &old) != 0)
        return Failed(SaveFailure::Step::Open);
    // A device or pipe is written as it is: renaming over it would replace the node itself.
    if (!S_ISREG(old.st_mode)) {
        if (!WriteStream(file.get(), contents, patience) || !file.close())
            return Failed(SaveFailure::Step::Write);
        return std::nullopt;
    }

    Place place;
    const bool located = Locate(file.get(), old, path, place);
    auto failure = SaveOpenFile(file, old, located ? &place : nullptr, contents);
    // A file this save created is not left behind, empty or half written.
    if (failure && created && old.st_size == 0 && located && Holds(place, old))
        ::unlinkat(place.folder.get(), place.name.c_str(), 0);
    return failure;
}

std::string SystemErrorText(int code)
{
    std::string text = std::strerror(code);
    while (!text.empty() && std::strchr(" \r\n.", text.back()))
        text.pop_back();
    return text;
}

} // namespace tesilka
