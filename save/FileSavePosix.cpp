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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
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

// No write call answers ECANCELED: the writers below use it for a stop asked by the caller.
SaveFailure WriteFailed(int code = errno)
{
    return code == ECANCELED ? SaveFailure {SaveFailure::Step::Cancelled, code}
                             : SaveFailure {SaveFailure::Step::Write, code};
}

// Descriptors run out for the whole program, not for this file: the user can close something
// and try again, so it fails the save rather than send it down the way of a file that must be
// written in place.
bool OutOfDescriptors(int code)
{
    return code == EMFILE || code == ENFILE;
}

// The caller's progress function and how far the text has come.
struct Progress {
    const SaveProgress &ask;
    std::size_t total;
    std::size_t written = 0;

    // False, with errno ECANCELED, where the caller wants the save stopped.
    bool carryOn(std::size_t more = 0)
    {
        written += more;
        if (!ask || ask(written, total))
            return true;
        errno = ECANCELED;
        return false;
    }
};

// Small enough that the caller hears of a slow file often, large enough to cost nothing.
constexpr std::size_t Piece = 256 * 1024;
// How often a stream that takes nothing asks the caller whether to go on waiting.
constexpr std::chrono::milliseconds Tick {50};

// Writes all of `bytes` at `offset`; false with errno set on failure.
bool WriteAt(int fd, std::string_view bytes, off_t offset, Progress &progress)
{
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), std::min(bytes.size(), Piece), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
        if (!progress.carryOn(static_cast<std::size_t>(written)))
            return false;
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes, Progress &progress)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), std::min(bytes.size(), Piece));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (!progress.carryOn(static_cast<std::size_t>(written)))
            return false;
    }
    return true;
}

// A pipe or device waits on whoever is at its other end, who may never read again, while a
// file's write ends by itself, done or failed. So a stream that takes no byte for `patience`
// fails the save rather than wait for ever; a slow reader that keeps taking bytes gets them all.
// While it waits, the caller is asked every tick, so that a window can keep answering.
bool WriteStream(
    int fd, std::string_view bytes, std::chrono::milliseconds patience, Progress &progress)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + patience;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            deadline = Clock::now() + patience;
            if (!progress.carryOn(static_cast<std::size_t>(written)))
                return false;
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
        if (::poll(&ready, 1, static_cast<int>(std::min(left, Tick).count())) < 0 && errno != EINTR)
            return false;
        if (!progress.carryOn())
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

// False with errno set where the folder cannot be opened.
bool OpenPlace(const std::filesystem::path &path, Place &place)
{
    const std::filesystem::path folder = path.parent_path();
    place.name = path.filename().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), FolderFlags);
    const int code = errno;
    place.folder.reset(fd);
    errno = code;
    return fd >= 0;
}

bool Holds(const Place &place, const struct stat &file)
{
    struct stat found { };
    return ::fstatat(place.folder.get(), place.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0
        && found.st_dev == file.st_dev && found.st_ino == file.st_ino;
}

enum class Located { Yes, No, OutOfDescriptors };

// Finds the opened file's place from the file itself: the name given, unless that is a link;
// then the name the system has for what it opened. A name read out of the link could point
// elsewhere than the system let us go.
Located Locate(int fd, const struct stat &opened, const std::filesystem::path &given, Place &place)
{
    if (!OpenPlace(given, place))
        return OutOfDescriptors(errno) ? Located::OutOfDescriptors : Located::No;
    if (!place.name.empty() && Holds(place, opened))
        return Located::Yes;
#ifdef __linux__
    std::array<char, PATH_MAX> name {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), name.data(), name.size());
    if (length > 0 && static_cast<std::size_t>(length) < name.size() && name[0] == '/') {
        if (!OpenPlace(std::string(name.data(), static_cast<std::size_t>(length)), place))
            return OutOfDescriptors(errno) ? Located::OutOfDescriptors : Located::No;
        if (Holds(place, opened))
            return Located::Yes;
    }
#else
    (void)fd;
#endif
    return Located::No;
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

// Makes the temporary's extended attributes (ACLs among them) exactly the old file's. Those the
// saver is not even told of are lost: trusted.* attributes, listed to root alone, go with the
// old file when a user who is not root saves over it. Nothing here can see them to write in
// place instead.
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

// The inode flags a user sets with chattr. Immutable and append-only are not among them: a file
// that has either could not have been opened for writing.
constexpr int CarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL
    | FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_DAX_FL
    | FS_PROJINHERIT_FL;

bool HasNoFlags(int code)
{
    return code == ENOTTY || code == ENOTSUP || code == EOPNOTSUPP || code == EINVAL
        || code == ENOSYS;
}

// Makes the temporary's inode flags the old file's, taking off those the folder gave it. Run
// while the temporary is empty: some (no copy-on-write) take only then.
bool CopyFlags(int from, int to)
{
    int kept = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &kept) != 0)
        return HasNoFlags(errno); // a file system without flags has none to lose
    int present = 0;
    if (::ioctl(to, FS_IOC_GETFLAGS, &present) != 0)
        return false;
    int wanted = (present & ~CarriedFlags) | (kept & CarriedFlags);
    if (wanted == present)
        return true;
    // Some flags need a privilege (data journalling), and a file system may drop a flag it
    // does not know without a word: what the file has afterwards counts.
    int got = 0;
    return ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, &got) == 0
        && (got & CarriedFlags) == (kept & CarriedFlags);
}
#endif

// Gives the temporary the old file's owner, group, extended attributes, inode flags and mode.
// False when any of it cannot be had: the file is then better written in place.
bool CopyIdentity(int from, const struct stat &old, int to)
{
    // What the temporary got is compared, not what a new file usually gets: a set-group-ID
    // folder gives its own group. Only what differs is changed: a file system that stores no
    // owners or modes (FAT) shows the same for every file and refuses any change.
    struct stat made { };
    if (::fstat(to, &made) != 0)
        return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        && ::fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
#ifdef __linux__
    if (!CopyAttributes(from, to) || !CopyFlags(from, to))
        return false;
#else
    (void)from;
#endif
    // Last, since an ACL written above sets the group's bits too, and a new owner clears the
    // set-user-ID bit.
    if (::fstat(to, &made) != 0)
        return false;
    return (made.st_mode & 07777) == (old.st_mode & 07777)
        || ::fchmod(to, old.st_mode & 07777) == 0;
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
Replaced ReplaceWithTemporary(const Place &target, const struct stat &old, int oldFd,
    std::string_view contents, Progress &progress, SaveFailure &failure)
{
    std::string temporary;
    Descriptor fd(CreateTemporary(target, old.st_mode & 0666, temporary));
    if (fd.get() < 0) {
        if (!OutOfDescriptors(errno))
            return Replaced::NotPossible;
        failure = Failed(SaveFailure::Step::Open);
        return Replaced::Failed;
    }
    Replaced result = Replaced::Done;
    if (!CopyIdentity(oldFd, old, fd.get())) {
        result = Replaced::NotPossible;
    } else if (!WriteAll(fd.get(), contents, progress) || ::fsync(fd.get()) != 0 || !fd.close()) {
        failure = WriteFailed();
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

// The part of the old text that the new one will overwrite, read first so that a write failing
// part-way can put it back. It costs a read of at most the new text's size, nothing for the
// texts this program writes. Without it (a file its saver may write but not read) the old text
// is gone once such a write fails.
std::optional<std::string> ReadHead(
    const std::filesystem::path &path, const struct stat &old, std::size_t length, int &code)
{
    code = 0;
    if (length == 0)
        return std::string();
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened { };
    if (fd.get() < 0) {
        code = errno;
        return std::nullopt;
    }
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != old.st_dev
        || opened.st_ino != old.st_ino)
        return std::nullopt;
    std::string head(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd.get(), head.data() + done, length - done, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return head;
}

// Rewrites the open file itself, keeping its inode and so everything that belongs to it. All or
// nothing as far as the system allows: a text over the file-size limit or without room is
// refused before any old byte changes, and a write that fails part-way all the same (an I/O
// error, the caller's stop) puts the old text back from `head`.
std::optional<SaveFailure> WriteInPlace(int fd, off_t oldSize, std::string_view contents,
    const std::optional<std::string> &head, Progress &progress)
{
    const auto newSize = static_cast<off_t>(contents.size());
    ::rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && static_cast<rlim_t>(newSize) > limit.rlim_cur)
        return Failed(SaveFailure::Step::Write, EFBIG);
#ifdef __linux__
    if (newSize > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS)
        return Failed(SaveFailure::Step::Write);
#endif
    // Where the file grows, the new tail is written first: if even that fails, cutting it off
    // again restores the old text exactly. Filesystems without reservation get this much too.
    std::string_view overwritten = contents;
    if (newSize > oldSize) {
        if (!WriteAt(fd, contents.substr(static_cast<std::size_t>(oldSize)), oldSize, progress)) {
            const SaveFailure failure = WriteFailed();
            [[maybe_unused]] const int ignored = ::ftruncate(fd, oldSize);
            return failure;
        }
        overwritten = contents.substr(0, static_cast<std::size_t>(oldSize));
    }
    if (!WriteAt(fd, overwritten, 0, progress) || ::ftruncate(fd, newSize) != 0
        || ::fdatasync(fd) != 0) {
        const SaveFailure failure = WriteFailed();
        if (head) {
            // Best effort: whatever failed may fail again.
            const SaveProgress none;
            Progress quiet {none, head->size()};
            if (WriteAt(fd, *head, 0, quiet) && ::ftruncate(fd, oldSize) == 0)
                ::fdatasync(fd);
        }
        return failure;
    }
    return std::nullopt;
}

// An open regular file: replaced where it is, or else rewritten in place.
std::optional<SaveFailure> SaveOpenFile(Descriptor &file, const struct stat &old,
    const std::filesystem::path &path, const Place *place, std::string_view contents,
    Progress &progress)
{
    // Other names for the same file would keep the old text if it were replaced.
    if (place && old.st_nlink == 1) {
        SaveFailure failure {};
        const Replaced replaced
            = ReplaceWithTemporary(*place, old, file.get(), contents, progress, failure);
        if (replaced != Replaced::NotPossible)
            return replaced == Replaced::Done ? std::nullopt : std::optional(failure);
        progress.written = 0;
    }
    int code = 0;
    const auto head = ReadHead(
        path, old, std::min(static_cast<std::size_t>(old.st_size), contents.size()), code);
    if (OutOfDescriptors(code))
        return Failed(SaveFailure::Step::Open, code);
    if (auto failure = WriteInPlace(file.get(), old.st_size, contents, head, progress))
        return failure;
    if (!file.close())
        return Failed(SaveFailure::Step::Write);
    return std::nullopt;
}

// Takes away a file this save created, through its folder where that is known.
void RemoveCreated(const std::filesystem::path &path, const Place *place, const struct stat &made)
{
    if (place) {
        if (Holds(*place, made))
            ::unlinkat(place->folder.get(), place->name.c_str(), 0);
        return;
    }
    struct stat found { };
    if (::lstat(path.c_str(), &found) == 0 && found.st_dev == made.st_dev
        && found.st_ino == made.st_ino)
        ::unlink(path.c_str());
}

} // namespace

std::optional<SaveFailure> SaveFile(const std::filesystem::path &path, std::string_view contents,
    std::chrono::milliseconds patience, const SaveProgress &progress)
{
    const SignalsHeld held;
    Progress told {progress, contents.size()};

    // The name is opened as the shell's ">" opens it, creating what is not there, so the system
    // decides which links may be followed and which files and pipes in a sticky folder may be
    // written (fs.protected_*), as for any program; the save then works on what was opened.
    // Opening for writing also asks whether we may change the file: a rename alone would go
    // around a read-only one. O_NONBLOCK keeps a pipe without a reader from hanging.
    constexpr int Flags = O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    Descriptor file(::open(path.c_str(), Flags | O_EXCL, 0666));
    bool created = file.get() >= 0;
    if (!created) {
        if (errno != EEXIST)
            return Failed(SaveFailure::Step::Open);
        // A link to nothing: opening it creates the file it points at, as for any program.
        struct stat target { };
        const bool dangling = ::stat(path.c_str(), &target) != 0 && errno == ENOENT;
        file.reset(::open(path.c_str(), Flags, 0666));
        if (file.get() < 0)
            return Failed(SaveFailure::Step::Open);
        created = dangling;
    }

    struct stat old { };
    if (::fstat(file.get(), &old) != 0)
        return Failed(SaveFailure::Step::Open);
    // A device or pipe is written as it is: renaming over it would replace the node itself.
    if (!S_ISREG(old.st_mode)) {
        if (!WriteStream(file.get(), contents, patience, told))
            return WriteFailed();
        if (!file.close())
            return Failed(SaveFailure::Step::Write);
        return std::nullopt;
    }

    Place place;
    const Located located = Locate(file.get(), old, path, place);
    const int lost = errno;
    const Place *found = located == Located::Yes ? &place : nullptr;
    auto failure = located == Located::OutOfDescriptors
        ? std::optional(Failed(SaveFailure::Step::Open, lost))
        : SaveOpenFile(file, old, path, found, contents, told);
    // A file this save created is not left behind, empty or half written.
    if (failure && created && old.st_size == 0)
        RemoveCreated(path, found, old);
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
