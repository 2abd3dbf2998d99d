// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSave.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include <fcntl.h>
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

bool IsNoRoom(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// The name the save really writes: a symbolic link is followed to the file it points at, which
// need not exist yet (a dangling link gets its target created, as opening it would).
std::filesystem::path FollowLinks(std::filesystem::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        const std::filesystem::path next(std::string(target.data(), std::size_t(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path; // a loop: opening it reports ELOOP
}

// Creates a new file beside `target` whose name no one else uses. The kernel applies the umask
// (or the folder's default ACL) to `mode`, just as it would for the target itself.
int CreateTemporary(const std::filesystem::path &target, mode_t mode, std::string &name)
{
    const std::filesystem::path folder = target.parent_path();
    std::string base(".");
    base += target.filename().string();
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
        name = (folder / (base + suffix)).string();
        const int fd
            = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the temporary the old file's owner, group, mode and extended attributes (ACLs among
// them). False when any of it cannot be had: the file is then better written in place.
bool CopyIdentity(int from, const struct stat &old, int to)
{
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid())
        && ::fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
    if (::fchmod(to, old.st_mode & 07777) != 0)
        return false;
#ifdef __linux__
    const ssize_t listed = ::flistxattr(from, nullptr, 0);
    if (listed <= 0)
        return listed == 0 || errno == ENOTSUP;
    std::vector<char> names(static_cast<std::size_t>(listed));
    const ssize_t length = ::flistxattr(from, names.data(), names.size());
    if (length < 0)
        return false;
    for (const char *name = names.data(); name < names.data() + length;
         name += std::strlen(name) + 1) {
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            return false;
        std::vector<char> value(static_cast<std::size_t>(size));
        if (::fgetxattr(from, name, value.data(), value.size()) != size)
            return false;
        // A security label the new file already carries needs no (privileged) copy.
        std::vector<char> present(value.size() + 1);
        if (::fgetxattr(to, name, present.data(), present.size()) == size
            && std::equal(value.begin(), value.end(), present.begin()))
            continue;
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0)
            return false;
    }
#else
    (void)from;
#endif
    return true;
}

void FlushFolder(const std::filesystem::path &folder)
{
    // The rename is only durable once the folder itself is on disk.
    const Descriptor fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

enum class Replaced { Done, Failed, NotPossible };

// The normal way: the text goes to a temporary that then takes the file's name, so the old text
// stays whole until the new one is complete on disk. NotPossible leaves everything as it was.
Replaced ReplaceWithTemporary(const std::filesystem::path &target, const struct stat *old,
    int oldFd, std::string_view contents, SaveFailure &failure)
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
    } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
        result = Replaced::NotPossible; // e.g. someone else's file in a sticky folder
    }
    if (result != Replaced::Done) {
        ::unlink(temporary.c_str());
        return result;
    }
    FlushFolder(target.parent_path());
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

} // namespace

std::optional<SaveFailure> SaveFile(const std::filesystem::path &path, std::string_view contents)
{
    const std::filesystem::path target = FollowLinks(path);

    // Opening the file for writing asks the system whether we may change it: a rename alone
    // would go around a read-only file. O_NONBLOCK keeps a pipe without a reader from hanging.
    Descriptor existing(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (existing.get() < 0) {
        if (errno != ENOENT)
            return Failed(SaveFailure::Step::Open);
        SaveFailure failure {};
        const Replaced replaced = ReplaceWithTemporary(target, nullptr, -1, contents, failure);
        if (replaced != Replaced::NotPossible)
            return replaced == Replaced::Done ? std::nullopt : std::optional(failure);
        // Let creating the file itself say why it cannot be (an unwritable or missing folder).
        Descriptor fresh(
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (fresh.get() < 0)
            return Failed(SaveFailure::Step::Open);
        auto failed = WriteInPlace(fresh.get(), 0, contents);
        if (!failed && !fresh.close())
            failed = Failed(SaveFailure::Step::Write);
        if (failed)
            ::unlink(target.c_str());
        return failed;
    }

    struct stat old { };
    if (::fstat(existing.get(), &old) != 0)
        return Failed(SaveFailure::Step::Open);
    // A device or pipe is written as it is: renaming over it would replace the node itself.
    if (!S_ISREG(old.st_mode)) {
        const int flags = ::fcntl(existing.get(), F_GETFL);
        ::fcntl(existing.get(), F_SETFL, flags & ~O_NONBLOCK);
        if (!WriteAll(existing.get(), contents) || !existing.close())
            return Failed(SaveFailure::Step::Write);
        return std::nullopt;
    }

    // Other names for the same file would keep the old text if it were replaced.
    if (old.st_nlink == 1) {
        SaveFailure failure {};
        const Replaced replaced
            = ReplaceWithTemporary(target, &old, existing.get(), contents, failure);
        if (replaced != Replaced::NotPossible)
            return replaced == Replaced::Done ? std::nullopt : std::optional(failure);
    }
    if (auto failure = WriteInPlace(existing.get(), old.st_size, contents))
        return failure;
    if (!existing.close())
        return Failed(SaveFailure::Step::Write);
    return std::nullopt;
}

std::string SystemErrorText(int code)
{
    std::string text = std::strerror(code);
    while (!text.empty() && std::strchr(" \r\n.", text.back()))
        text.pop_back();
    return text;
}

} // namespace tesilka
