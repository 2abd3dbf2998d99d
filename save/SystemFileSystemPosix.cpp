// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemFileSystem.h"

#include "EndSignals.h"
#include "LayerTools.h"
#include "SavePolicy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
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

#ifdef O_PATH
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC; // no read right needed
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool OutOfDescriptors(int code)
{
    return code == EMFILE || code == ENFILE;
}

void Close(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Opens the folder of `path` into `folder`, keeping its name in `name`; errno where it cannot.
bool OpenPlace(const std::filesystem::path &path, int &folder, std::string &name)
{
    const std::filesystem::path parent = path.parent_path();
    name = path.filename().string();
    Close(folder);
    folder = ::open(parent.empty() ? "." : parent.c_str(), FolderFlags);
    return folder >= 0;
}

bool Holds(int folder, const std::string &name, const struct stat &file)
{
    struct stat found { };
    return ::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0
        && found.st_dev == file.st_dev && found.st_ino == file.st_ino;
}

// Finds the opened file's folder and name from the file itself: the name given, unless that is
// a link; then the name the system has for what it opened. A name read out of the link could
// point elsewhere than the system let us go. 0 where found or not; the error where descriptors
// ran out.
int Locate(int fd, const struct stat &opened, const std::filesystem::path &given, int &folder,
    std::string &name)
{
    if (!OpenPlace(given, folder, name))
        return OutOfDescriptors(errno) ? errno : 0;
    if (!name.empty() && Holds(folder, name, opened))
        return 0;
#ifdef __linux__
    std::array<char, PATH_MAX> real {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), real.data(), real.size());
    if (length > 0 && static_cast<std::size_t>(length) < real.size() && real[0] == '/') {
        if (!OpenPlace(std::string(real.data(), static_cast<std::size_t>(length)), folder, name))
            return OutOfDescriptors(errno) ? errno : 0;
        if (Holds(folder, name, opened))
            return 0;
    }
#else
    (void)fd;
#endif
    Close(folder);
    return 0;
}

// A hidden name beside the target that no one else uses, taken by `take` (answering -1 with
// errno EEXIST where the name is in use).
template<typename Take> int TakeHiddenName(const std::string &target, std::string &name, Take take)
{
    std::string base(".");
    base += target;
    if (base.size() + 8 > NAME_MAX) // the decoration must not push the name over the limit
        base = ".tesilka";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = base + "." + RandomLetters(6);
        const int answer = take(name);
        if (answer >= 0 || errno != EEXIST)
            return answer;
    }
    return -1;
}

// A new file beside the target, with no rights for anyone: no other user can open it before
// it has the old file's owner, group, mode and ACL. Where the file system can, it has no name
// until it is full (`name` stays empty), so that a kill before then leaves nothing behind.
int CreateTemporary(int folder, const std::string &target, std::string &name)
{
    name.clear();
#ifdef O_TMPFILE
    // Naming it later goes through /proc: by its descriptor alone it needs a privilege.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
        if (fd >= 0)
            return fd;
        // Any refusal here (no support, an old kernel) is met by the named form below, which
        // also reports what is really wrong.
    }
#endif
    return TakeHiddenName(target, name, [folder](const std::string &taken) {
        return ::openat(
            folder, taken.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0);
    });
}

// Gives an unnamed temporary a hidden name beside the target, from which the replace renames
// it: a name cannot be linked over an existing one.
int NameTemporary(int folder, const std::string &target, int fd, std::string &name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int answer = TakeHiddenName(target, name, [&](const std::string &taken) {
        return ::linkat(AT_FDCWD, self.c_str(), folder, taken.c_str(), AT_SYMLINK_FOLLOW);
    });
    if (answer != 0)
        name.clear();
    return answer;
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
    // set-user-ID bit. A file system without modes keeps whatever it shows.
    if (::fstat(to, &made) != 0)
        return false;
    return (made.st_mode & 07777) == (old.st_mode & 07777)
        || ::fchmod(to, old.st_mode & 07777) == 0;
}

int Error(int fallback = EIO)
{
    return errno != 0 ? errno : fallback;
}

} // namespace

struct SystemFileSystem::Handles {
    std::filesystem::path path;
    int target = -1;
    int reader = -1; // the same file opened for reading, where that is allowed
    int folder = -1; // where the file's name is; -1 where that is not known
    std::string name;
    struct stat old { };
    int temporary = -1;
    std::string temporaryName;

    ~Handles()
    {
        Close(temporary);
        Close(reader);
        Close(target);
        Close(folder);
    }
    int fd(FileSystem::File file) const
    {
        return file == FileSystem::File::Target ? target : temporary;
    }
};

SystemFileSystem::SystemFileSystem(std::filesystem::path path)
    : FileSystem({EACCES, ENOSPC, EDQUOT, EFBIG, ETIMEDOUT, ENOMEM, EMFILE, ENFILE, EAGAIN, EACCES,
        EINVAL, ENOSYS})
    , h_(std::make_unique<Handles>())
{
    h_->path = std::move(path);
}

SystemFileSystem::~SystemFileSystem() = default;

void SystemFileSystem::enterWorker()
{
    // A write to a pipe whose reader has gone raises SIGPIPE, one over a size limit SIGXFSZ;
    // held back on this thread they become the errors their writes return, and go with it. The
    // signals that end the program are for the caller's thread, which stops the save.
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU
#ifdef SIGPWR
             ,
             SIGPWR
#endif
         })
        sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

bool SystemFileSystem::endAsked()
{
    return EndSignals::Caught();
}

int SystemFileSystem::open(OpenedFile &opened)
{
    // The name is opened as the shell's ">" opens it, creating what is not there, so the system
    // decides which links may be followed and which files and pipes in a sticky folder may be
    // written (fs.protected_*), as for any program; the save then works on what was opened.
    // Opening for writing also asks whether we may change the file: a rename alone would go
    // around a read-only one. O_NONBLOCK keeps a pipe without a reader from hanging.
    constexpr int Flags = O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    h_->target = ::open(h_->path.c_str(), Flags | O_EXCL, 0666);
    opened.created = h_->target >= 0;
    if (!opened.created) {
        if (errno != EEXIST)
            return Error();
        // A link to nothing: opening it creates the file it points at, as for any program.
        struct stat target { };
        const bool dangling = ::stat(h_->path.c_str(), &target) != 0 && errno == ENOENT;
        h_->target = ::open(h_->path.c_str(), Flags, 0666);
        if (h_->target < 0)
            return Error();
        opened.created = dangling;
    }
    if (::fstat(h_->target, &h_->old) != 0)
        return Error();
    // A device or pipe is written as it is: renaming over it would replace the node itself.
    opened.stream = !S_ISREG(h_->old.st_mode);
    if (opened.stream)
        return 0;
    opened.size = static_cast<std::uint64_t>(h_->old.st_size);
    if (const int lost = Locate(h_->target, h_->old, h_->path, h_->folder, h_->name))
        return lost;
    opened.links = h_->old.st_nlink;
    opened.placeKnown = h_->folder >= 0;
    h_->reader = ::open(h_->path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (h_->reader < 0 && OutOfDescriptors(errno))
        return errno;
    struct stat read { };
    opened.readable = h_->reader >= 0 && ::fstat(h_->reader, &read) == 0
        && read.st_dev == h_->old.st_dev && read.st_ino == h_->old.st_ino;
    return 0;
}

int SystemFileSystem::lock(std::uint64_t &size)
{
    // On the open file itself, not the process: the worker's lock is not the caller's, and
    // closing another descriptor of the file lets none go.
#ifdef F_OFD_SETLK
    struct flock whole { };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int locked = ::fcntl(h_->target, F_OFD_SETLK, &whole) == 0 ? 0 : Error();
#else
    const int locked = ::flock(h_->target, LOCK_EX | LOCK_NB) == 0 ? 0 : Error();
#endif
    struct stat now { };
    if (::fstat(h_->target, &now) != 0)
        return Error();
    size = static_cast<std::uint64_t>(now.st_size);
    return locked;
}

std::uint64_t SystemFileSystem::sizeLimit()
{
    ::rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

int SystemFileSystem::readAt(std::uint64_t offset, char *into, std::size_t size, std::size_t &got)
{
    ssize_t read = 0;
    while ((read = ::pread(h_->reader, into, size, static_cast<off_t>(offset))) < 0
        && errno == EINTR) { }
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return read < 0 ? Error() : 0;
}

int SystemFileSystem::writeAt(
    File file, std::uint64_t offset, std::string_view bytes, std::size_t &done)
{
    ssize_t written = 0;
    while (
        (written = ::pwrite(h_->fd(file), bytes.data(), bytes.size(), static_cast<off_t>(offset)))
            < 0
        && errno == EINTR) { }
    done = written > 0 ? static_cast<std::size_t>(written) : 0;
    return written < 0 ? Error() : 0;
}

int SystemFileSystem::writeStream(
    std::string_view bytes, std::chrono::milliseconds wait, std::size_t &done)
{
    done = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t written = ::write(h_->target, bytes.data(), bytes.size());
        if (written > 0) {
            done = static_cast<std::size_t>(written);
            return 0;
        }
        if (written < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return Error();
        if (attempt == 0) {
            ::pollfd ready {h_->target, POLLOUT, 0};
            if (::poll(&ready, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR)
                return Error();
        }
    }
    return 0;
}

int SystemFileSystem::reserve(std::uint64_t size)
{
#ifdef __linux__
    if (size > 0 && ::fallocate(h_->target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
        return Error();
#else
    (void)size;
#endif
    return 0;
}

int SystemFileSystem::setLength(std::uint64_t size)
{
    return ::ftruncate(h_->target, static_cast<off_t>(size)) == 0 ? 0 : Error();
}

int SystemFileSystem::flush(File file)
{
    return (file == File::Target ? ::fdatasync(h_->target) : ::fsync(h_->temporary)) == 0 ? 0
                                                                                          : Error();
}

int SystemFileSystem::close(File file)
{
    if (file == File::Target)
        Close(h_->reader);
    // Named only now that it is full, right before the replace.
    if (file == File::Temporary && h_->temporary >= 0 && h_->temporaryName.empty()
        && NameTemporary(h_->folder, h_->name, h_->temporary, h_->temporaryName) != 0)
        return Error();
    int &closed = file == File::Target ? h_->target : h_->temporary;
    const int fd = closed;
    closed = -1;
    // Closed now, so that a late write error (NFS reports some only here) is seen.
    return fd < 0 || ::close(fd) == 0 ? 0 : Error();
}

int SystemFileSystem::createTemporary()
{
    if (h_->folder < 0)
        return ENOENT;
    h_->temporary = CreateTemporary(h_->folder, h_->name, h_->temporaryName);
    if (h_->temporary < 0) {
        h_->temporaryName.clear();
        return Error();
    }
    if (!CopyIdentity(h_->target, h_->old, h_->temporary)) {
        const int code = Error(EPERM);
        removeTemporary();
        return code;
    }
    return 0;
}

int SystemFileSystem::replace()
{
    if (::renameat(h_->folder, h_->temporaryName.c_str(), h_->folder, h_->name.c_str()) != 0)
        return Error();
    h_->temporaryName.clear();
    // The rename is only durable once the folder itself is on disk.
    const int folder = ::openat(h_->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

void SystemFileSystem::removeTemporary()
{
    Close(h_->temporary);
    if (!h_->temporaryName.empty())
        ::unlinkat(h_->folder, h_->temporaryName.c_str(), 0);
    h_->temporaryName.clear();
}

void SystemFileSystem::unnameTemporary()
{
    if (!h_->temporaryName.empty())
        ::unlinkat(h_->folder, h_->temporaryName.c_str(), 0);
    h_->temporaryName.clear();
}

void SystemFileSystem::removeCreated()
{
    if (h_->folder >= 0) {
        if (Holds(h_->folder, h_->name, h_->old))
            ::unlinkat(h_->folder, h_->name.c_str(), 0);
        return;
    }
    struct stat found { };
    if (::lstat(h_->path.c_str(), &found) == 0 && found.st_dev == h_->old.st_dev
        && found.st_ino == h_->old.st_ino)
        ::unlink(h_->path.c_str());
}

std::optional<SaveFailure> SaveFile(const std::filesystem::path &path, std::string_view contents,
    std::chrono::milliseconds patience, const SaveProgress &progress)
{
    return SavePolicy::Run(std::make_shared<SystemFileSystem>(path), contents, patience, progress);
}

std::string SystemErrorText(int code)
{
    return Trimmed(std::string(std::strerror(code)));
}

} // namespace tesilka
