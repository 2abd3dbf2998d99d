#include "AtomicSave.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesilka {

namespace {

std::string CannotCreate(const std::string &path, int error)
{
    std::string reason = std::strerror(error);
    while (!reason.empty() && std::strchr(" \r\n.", reason.back()))
        reason.pop_back();
    return "Cannot create file \"" + path + "\". " + reason + ".";
}

const std::string StreamWriteError = "Stream write error.";

bool WriteAll(int fd, std::string_view contents)
{
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::optional<std::string> SaveAtomically(const std::string &path, std::string_view contents)
{
    // Replace what a link points at, not the link itself.
    std::string target = path;
    if (char *resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }

    struct stat existing { };
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) // the name itself is refused: too long, not a folder, ...
        return CannotCreate(path, errno);
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            return CannotCreate(path, EISDIR);
        // Opening for writing (without truncating) asks the system whether we may change it;
        // a rename alone would go around a read-only file.
        const int probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return CannotCreate(path, errno);
        // A device or pipe is written in place: renaming over it would replace the node itself.
        if (!S_ISREG(existing.st_mode)) {
            const bool written = WriteAll(probe, contents);
            return ::close(probe) == 0 && written ? std::nullopt
                                                  : std::optional<std::string>(StreamWriteError);
        }
        ::close(probe);
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = folder + "." + name + ".XXXXXX";
    if (name.size() + 8 > NAME_MAX) // the temporary's decoration must not push it over the limit
        temp = folder + ".tesilka.XXXXXX";

    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return CannotCreate(path, errno);

    const mode_t mode = exists ? existing.st_mode & 07777 : NewFileMode();
    bool ok = WriteAll(fd, contents);
    if (ok && exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
        // Only possible with privileges; the file is still saved without it.
        [[maybe_unused]] const int ignored = ::fchown(fd, existing.st_uid, existing.st_gid);
    }
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return StreamWriteError;
    }
    return std::nullopt;
}

} // namespace tesilka
