// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndSignals.h"
#include "FileBytes.h"
#include "FileSave.h"
#include "SavePolicy.h"
#include "SystemFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/fs.h>
#include <sys/ioctl.h>

using tesilka::SaveFailure;
using tesilka::SaveFile;
namespace fs = std::filesystem;

namespace tesilka {
void PrintTo(const SaveFailure &f, std::ostream *os)
{
    static constexpr const char *Steps[] = {"open", "write", "cancelled"};
    *os << Steps[static_cast<int>(f.step)] << " failed: " << std::strerror(f.code);
}
} // namespace tesilka

namespace {

// Some cases must change a setting of the whole machine (the kernel's link protections) or mount
// a file system; they run only where that is asked for, as CI does.
constexpr const char *MachineSettings = "TESILKA_TEST_MACHINE_SETTINGS";

bool MachineSettingsAllowed()
{
    const char *allowed = std::getenv(MachineSettings);
    return allowed && std::string(allowed) == "1";
}

// Why a case that needs the machine changed skips: not allowed to, or `why` it could not.
std::string MachineSettingsSkip(const std::string &what, const std::string &why = {})
{
    if (!MachineSettingsAllowed())
        return what + ": that changes the machine, which only " + MachineSettings + "=1 allows";
    return why.empty() ? what : what + ": " + why;
}

// The system's words for an error number, where there is one.
std::string Cause(int code)
{
    return code == 0 ? std::string() : std::string(" (") + std::strerror(code) + ")";
}

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
constexpr uid_t Daemon = 1; // a second user, with a group of the same number

std::set<std::string> Names(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

struct stat Stat(const fs::path &p)
{
    struct stat s { };
    EXPECT_EQ(::stat(p.c_str(), &s), 0) << p;
    return s;
}

bool Writable(const fs::path &p)
{
    return ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0;
}

bool Readable(const fs::path &p)
{
    return ::faccessat(AT_FDCWD, p.c_str(), R_OK, AT_EACCESS) == 0;
}

// A file's extended attributes (its ACL among them), by name.
std::map<std::string, std::string> Attributes(const fs::path &p)
{
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    const ssize_t length = ::listxattr(p.c_str(), names.data(), names.size());
    EXPECT_GE(length, 0) << std::strerror(errno);
    for (const char *name = names.data(); name < names.data() + std::max<ssize_t>(length, 0);
         name += std::strlen(name) + 1) {
        std::string value(4096, '\0');
        const ssize_t size = ::getxattr(p.c_str(), name, value.data(), value.size());
        EXPECT_GE(size, 0) << name;
        value.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        attributes[name] = value;
    }
    return attributes;
}

void Own(const fs::path &p, uid_t user, gid_t group, mode_t mode)
{
    ASSERT_EQ(::lchown(p.c_str(), user, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// Permission bits do not stop root, so faults that rest on them run as "nobody", or as another
// user where one is needed.
class Unprivileged {
public:
    explicit Unprivileged(gid_t group = NoGroup, uid_t user = Nobody)
    {
        if (::geteuid() == 0) {
            active_ = ::setegid(group) == 0 && ::seteuid(user) == 0;
            EXPECT_TRUE(active_) << "could not drop privileges";
        }
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;
    ~Unprivileged()
    {
        if (active_) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }

private:
    bool active_ = false;
};

class FileSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tesilka-save-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::permissions(dir, fs::perms::all); // reachable by the unprivileged cases
    }
    void TearDown() override
    {
        std::error_code ec;
        if (mounted)
            ::umount2(mounted->c_str(), MNT_DETACH);
        fs::permissions(dir, fs::perms::all, ec);
        for (const auto &e : fs::recursive_directory_iterator(dir, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    // A tiny filesystem of its own under `dir`, in a mount namespace of this process alone, so
    // that it cannot outlive the test. False where the system does not let us mount.
    static bool PrivateMounts()
    {
        static int cause = -1;
        if (cause < 0)
            cause = ::unshare(CLONE_NEWNS) == 0
                    && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                ? 0
                : errno;
        errno = cause;
        return cause == 0;
    }

    bool MountSmallDisk(const fs::path &at, std::string *why = nullptr)
    {
        fs::create_directory(at);
        std::string reason; // none where it is not allowed to: the skip says that
        if (MachineSettingsAllowed()) {
            if (!PrivateMounts())
                reason = "no mount namespace of its own" + Cause(errno);
            else if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
                reason = "tmpfs refused" + Cause(errno);
            else
                mounted = at;
        }
        if (why)
            *why = reason;
        return mounted.has_value();
    }

    // A FAT image mounted through FUSE, as a USB stick is on many desktops: no owners, no
    // modes. False, with the reason, where the tools or FUSE are missing.
    bool MountFat(const fs::path &at, std::string &why)
    {
        fs::create_directory(at);
        const fs::path image = dir / "fat.img";
        Write(image, "");
        fs::resize_file(image, 4 << 20);
        const std::string tools = "PATH=$PATH:/usr/sbin:/sbin ";
        why.clear();
        if (!MachineSettingsAllowed())
            return false; // the skip says why
        if (!PrivateMounts())
            why = "no mount namespace of its own" + Cause(errno);
        else if (std::system((tools + "mkfs.vfat " + image.string() + " >/dev/null").c_str()) != 0)
            why = "mkfs.vfat failed (dosfstools)";
        else if (std::system((tools + "fusefat -o rw+ " + image.string() + " " + at.string()
                     + " >/dev/null 2>&1")
                                 .c_str())
            != 0)
            why = "fusefat failed";
        else
            mounted = at;
        return mounted.has_value();
    }

    // Takes every free block, and checks that no further byte fits.
    static void FillUp(const fs::path &disk)
    {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) { }
        while (::write(fd, "f", 1) > 0) { }
        ::close(fd);
        const int probe = ::open((disk / "probe").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(probe, 0);
        errno = 0;
        ASSERT_EQ(::write(probe, block.data(), block.size()), -1);
        ASSERT_EQ(errno, ENOSPC);
        ::close(probe);
        fs::remove(disk / "probe");
    }

    fs::path dir;
    std::optional<fs::path> mounted;
};

} // namespace

TEST_F(FileSaveTest, ReplacesAPlainFileWholeThroughATemporary)
{
    const fs::path file = dir / "morse.txt";
    EXPECT_EQ(SaveFile(file, ""), std::nullopt);
    EXPECT_EQ(fs::file_size(file), 0u);

    Write(file, std::string(5000, 'x'));
    const ino_t before = Stat(file).st_ino;
    const std::string text = "KMRKM RRKMK \r\n\xc4\x8d"
                             "au\xc2\xa0!";
    EXPECT_EQ(SaveFile(file, text), std::nullopt);
    EXPECT_EQ(Read(file), text);
    EXPECT_NE(Stat(file).st_ino, before) << "not replaced: a failure could have lost the file";
    EXPECT_EQ(Names(dir), std::set<std::string> {"morse.txt"});
}

TEST_F(FileSaveTest, NewFileTakesTheUmask)
{
    for (const mode_t mask : {022, 077, 002}) {
        const mode_t previous = ::umask(mask);
        const fs::path fresh = dir / ("new" + std::to_string(mask) + ".txt");
        EXPECT_EQ(SaveFile(fresh, "a"), std::nullopt);
        EXPECT_EQ(Stat(fresh).st_mode & 07777, 0666 & ~mask) << "umask " << mask;
        EXPECT_EQ(::umask(previous), mask) << "the save changed the process's umask";
    }
}

TEST_F(FileSaveTest, FileKeepsWhatItIs)
{
    const fs::path kept = dir / "kept.txt";
    Write(kept, "old");
    fs::permissions(kept, fs::perms(0640));
    ASSERT_EQ(::setxattr(kept.c_str(), "user.origin", "keyer", 5, 0), 0) << std::strerror(errno);
    EXPECT_EQ(SaveFile(kept, "new"), std::nullopt);
    EXPECT_EQ(Read(kept), "new");
    EXPECT_EQ(Stat(kept).st_mode & 07777, 0640u);
    char value[16] = {};
    EXPECT_EQ(::getxattr(kept.c_str(), "user.origin", value, sizeof value), 5);
    EXPECT_STREQ(value, "keyer");

    // A symbolic link is written through, and stays a link.
    fs::create_directory(dir / "real");
    Write(dir / "real" / "target.txt", "old");
    fs::create_symlink("real/target.txt", dir / "link.txt");
    EXPECT_EQ(SaveFile(dir / "link.txt", "through"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(Read(dir / "real" / "target.txt"), "through");
    EXPECT_EQ(Names(dir / "real"), std::set<std::string> {"target.txt"});

    // A dangling one gets the file it points at, as opening it for writing would.
    fs::create_symlink("real/later.txt", dir / "dangling.txt");
    EXPECT_EQ(SaveFile(dir / "dangling.txt", "created"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(Read(dir / "real" / "later.txt"), "created");

    // Every name of a hard-linked file shows the new text.
    Write(dir / "one.txt", "old text");
    fs::create_hard_link(dir / "one.txt", dir / "two.txt");
    EXPECT_EQ(SaveFile(dir / "one.txt", "new"), std::nullopt);
    EXPECT_EQ(Read(dir / "one.txt"), "new");
    EXPECT_EQ(Read(dir / "two.txt"), "new");
    EXPECT_EQ(Stat(dir / "one.txt").st_ino, Stat(dir / "two.txt").st_ino);
}

TEST_F(FileSaveTest, LongPathIsSavedLikeAnyOther)
{
    fs::path deep = dir;
    for (char c : std::string("abc"))
        deep /= std::string(100, c);
    fs::create_directories(deep);
    const fs::path file = deep / "morse.txt";
    ASSERT_GT(file.string().size(), 300u);
    EXPECT_EQ(SaveFile(file, "KMR"), std::nullopt);
    EXPECT_EQ(Read(file), "KMR");
}

TEST_F(FileSaveTest, PathAtTheLengthLimitIsStillReplacedWhole)
{
    // Folders deep enough that the file's path is one byte short of PATH_MAX: a temporary
    // beside it under a longer name could not be reached by its path.
    const std::string name = "morse.txt";
    fs::path deep = dir;
    auto room = [&] { return PATH_MAX - 1 - (deep.string().size() + 1 + name.size()); };
    while (room() > 250)
        deep /= std::string(200, 'd');
    deep /= std::string(room() - 1, 'e');
    fs::create_directories(deep);
    const fs::path file = deep / name;
    ASSERT_EQ(file.string().size(), std::size_t(PATH_MAX - 1));

    Write(file, std::string(300, 'o'));
    const ino_t before = Stat(file).st_ino;
    EXPECT_EQ(SaveFile(file, "KMR"), std::nullopt);
    EXPECT_EQ(Read(file), "KMR");
    EXPECT_NE(Stat(file).st_ino, before) << "written in place: a failure could have lost the text";
    EXPECT_EQ(Names(deep), std::set<std::string> {name});
}

// Files that another user may write, where replacing them would take them over or is not
// allowed: they are rewritten in place and keep their inode, owner, group and mode.
struct SharedFile {
    const char *name;
    mode_t folderMode;
    mode_t fileMode;
    gid_t fileGroup;
    gid_t saverGroup;
};

void PrintTo(const SharedFile &f, std::ostream *os)
{
    *os << f.name;
}

class FileSaveSharedTest : public FileSaveTest,
                           public ::testing::WithParamInterface<SharedFile> { };

TEST_P(FileSaveSharedTest, IsRewrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file";
    const SharedFile &c = GetParam();
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    const fs::path file = folder / "morse.txt";
    Write(file, std::string(300, 'o'));
    ASSERT_EQ(::chown(file.c_str(), 0, c.fileGroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const struct stat before = Stat(file);

    std::optional<SaveFailure> failure;
    {
        Unprivileged user(c.saverGroup);
        ASSERT_TRUE(Writable(file)) << "the saver must be allowed to write the file";
        ASSERT_NE(Stat(file).st_uid, ::geteuid());
        failure = SaveFile(file, "KMRKM RRKMK ");
    }
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(Read(file), "KMRKM RRKMK ");
    const struct stat after = Stat(file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Names(folder), std::set<std::string> {"morse.txt"});
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSaveSharedTest,
    ::testing::Values(SharedFile {"InUnwritableFolder", 0555, 0666, 0, NoGroup},
        SharedFile {"WritableThroughItsGroup", 0777, 0664, NoGroup, NoGroup},
        SharedFile {"WritableThroughItsMode", 0777, 0666, 0, NoGroup}),
    [](const ::testing::TestParamInfo<SharedFile> &p) { return std::string(p.param.name); });

TEST_F(FileSaveTest, FullDiskTakesAShorterTextAndKeepsTheOldForALongerOne)
{
    const fs::path disk = dir / "disk";
    std::string why;
    if (!MountSmallDisk(disk, &why))
        GTEST_SKIP() << MachineSettingsSkip("cannot mount a small file system", why);
    const std::string longOld(10000, 'o');
    const std::string shortOld(3000, 'p');
    Write(disk / "long.txt", longOld);
    Write(disk / "short.txt", shortOld);
    FillUp(disk);

    EXPECT_EQ(SaveFile(disk / "long.txt", std::string(180, 'K')), std::nullopt);
    EXPECT_EQ(Read(disk / "long.txt"), std::string(180, 'K'));

    FillUp(disk); // what the shorter text gave back
    EXPECT_EQ(SaveFile(disk / "short.txt", std::string(20000, 'M')),
        (SaveFailure {SaveFailure::Step::Write, ENOSPC}));
    EXPECT_EQ(Read(disk / "short.txt"), shortOld);
    EXPECT_EQ(Names(disk), (std::set<std::string> {"filler", "long.txt", "short.txt"}));
}

struct Fault {
    const char *name;
    bool unprivileged;
    // Prepares the fault in `dir`; returns the path to save to.
    std::function<fs::path(const fs::path &dir)> prepare;
    SaveFailure expected;
};

void PrintTo(const Fault &f, std::ostream *os)
{
    *os << f.name;
}

class FileSaveFaultTest : public FileSaveTest, public ::testing::WithParamInterface<Fault> { };

TEST_P(FileSaveFaultTest, ReportsAndLeavesTheOldFileAlone)
{
    const Fault &fault = GetParam();
    const fs::path target = fault.prepare(dir);
    std::map<fs::path, std::string> before;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (fs::is_regular_file(e.path()))
            before[e.path()] = Read(e.path());

    std::optional<SaveFailure> failure;
    {
        std::optional<Unprivileged> user;
        if (fault.unprivileged) {
            user.emplace();
            // The fault must really hold for whoever runs the test.
            ASSERT_TRUE(
                !Writable(target.parent_path()) || (fs::exists(target) && !Writable(target)));
        }
        failure = SaveFile(target, std::string(180, 'K'));
    }
    ::rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &unlimited);

    EXPECT_EQ(failure, fault.expected);
    std::map<fs::path, std::string> after;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (fs::is_regular_file(e.path()))
            after[e.path()] = Read(e.path());
    EXPECT_EQ(after, before) << "a file changed, appeared or was left behind";
}

INSTANTIATE_TEST_SUITE_P(Faults, FileSaveFaultTest,
    ::testing::Values(Fault {"NewFileInUnwritableFolder", true,
                          [](const fs::path &d) {
                              fs::create_directory(d / "locked");
                              fs::permissions(d / "locked", fs::perms(0555));
                              return d / "locked" / "morse.txt";
                          },
                          {SaveFailure::Step::Open, EACCES}},
        Fault {"ReadOnlyFile", true,
            [](const fs::path &d) {
                Write(d / "morse.txt", "old text");
                fs::permissions(d / "morse.txt", fs::perms(0444));
                return d / "morse.txt";
            },
            {SaveFailure::Step::Open, EACCES}},
        Fault {"MissingFolder", false, [](const fs::path &d) { return d / "none" / "morse.txt"; },
            {SaveFailure::Step::Open, ENOENT}},
        Fault {"DanglingLinkIntoMissingFolder", false,
            [](const fs::path &d) {
                fs::create_symlink("none/morse.txt", d / "link.txt");
                return d / "link.txt";
            },
            {SaveFailure::Step::Open, ENOENT}},
        Fault {"TargetIsFolder", false,
            [](const fs::path &d) {
                fs::create_directory(d / "morse.txt");
                return d / "morse.txt";
            },
            {SaveFailure::Step::Open, EISDIR}},
        Fault {"NameTooLong", false, [](const fs::path &d) { return d / std::string(300, 'n'); },
            {SaveFailure::Step::Open, ENAMETOOLONG}},
        // Under a file-size limit, for a file replaced and for one rewritten in place. SIGXFSZ
        // is left as it is: the save must live through it by itself.
        Fault {"SizeLimit", false,
            [](const fs::path &d) {
                Write(d / "morse.txt", std::string(500, 'o'));
                ::rlimit small {100, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &small);
                return d / "morse.txt";
            },
            {SaveFailure::Step::Write, EFBIG}},
        // The file a dangling link points at is made by the save, and taken away again.
        Fault {"SizeLimitThroughDanglingLink", false,
            [](const fs::path &d) {
                fs::create_directory(d / "real");
                fs::create_symlink("real/later.txt", d / "link.txt");
                ::rlimit small {100, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &small);
                return d / "link.txt";
            },
            {SaveFailure::Step::Write, EFBIG}},
        Fault {"SizeLimitHardLinked", false,
            [](const fs::path &d) {
                Write(d / "morse.txt", std::string(50, 'o'));
                fs::create_hard_link(d / "morse.txt", d / "other.txt");
                ::rlimit small {100, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &small);
                return d / "morse.txt";
            },
            {SaveFailure::Step::Write, EFBIG}},
        // In place, a text shorter than the old one but over the limit would be written up to
        // the limit over the old text.
        Fault {"SizeLimitHardLinkedLongerFile", false,
            [](const fs::path &d) {
                Write(d / "morse.txt", std::string(500, 'o'));
                fs::create_hard_link(d / "morse.txt", d / "other.txt");
                ::rlimit small {100, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &small);
                return d / "morse.txt";
            },
            {SaveFailure::Step::Write, EFBIG}}),
    [](const ::testing::TestParamInfo<Fault> &p) { return std::string(p.param.name); });

constexpr std::chrono::milliseconds Patience {500};

// The reading end of a named pipe, run by a thread of its own as a keyer program would be.
struct PipeReader {
    const char *name;
    // Reads from the open pipe until it is done; `saved` turns true once the save has returned.
    std::function<std::string(int fd, const std::atomic<bool> &saved)> read;
    std::optional<SaveFailure> expected;
    std::chrono::milliseconds patience = Patience; // the save's, for this reader
};

void PrintTo(const PipeReader &r, std::ostream *os)
{
    *os << r.name;
}

class FileSavePipeTest : public FileSaveTest, public ::testing::WithParamInterface<PipeReader> { };

TEST_P(FileSavePipeTest, NeitherEndsNorFreezesTheProgram)
{
    const PipeReader &c = GetParam();
    // The save must hold by itself, whatever the application does with SIGPIPE.
    struct sigaction action { };
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &action), 0);
    ASSERT_EQ(action.sa_handler, SIG_DFL);

    const fs::path fifo = dir / "keyer";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
    // More than the pipe holds, so that the save must wait on the reader.
    std::string text;
    for (int i = 0; text.size() < 256 * 1024; ++i)
        text += std::to_string(i) + ' ';
    std::atomic<bool> saved = false;
    std::string received;
    std::thread reader([&] {
        // Until a writer has come, a read would find the end of the pipe; poll waits for one.
        ::pollfd ready {fd, POLLIN, 0};
        ::poll(&ready, 1, 20000);
        received = c.read(fd, saved);
        ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto failure = SaveFile(fifo, text, c.patience);
    const auto took = std::chrono::steady_clock::now() - start;
    saved = true;
    reader.join();

    // A reader that never reads holds the pipe until the save is over: a save that waited on it
    // for good would meet its end and fail otherwise.
    EXPECT_EQ(failure, c.expected);
    sigset_t pending;
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    if (!c.expected) {
        EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes came";
        EXPECT_GT(took, c.patience) << "the reader must be slower than the patience to show it";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, FileSavePipeTest,
    ::testing::Values(PipeReader {"QuitsAfterOneByte",
                          [](int fd, const std::atomic<bool> &) {
                              char byte = 0;
                              return std::string(::read(fd, &byte, 1) == 1 ? 1 : 0, byte);
                          },
                          SaveFailure {SaveFailure::Step::Write, EPIPE}},
        // Lets go at last, so that a save blocked on it ends instead of hanging the test.
        PipeReader {"NeverReads",
            [](int, const std::atomic<bool> &saved) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!saved && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return std::string();
            },
            SaveFailure {SaveFailure::Step::Write, ETIMEDOUT}},
        PipeReader {"ReadsSlowlyButSteadily",
            [](int fd, const std::atomic<bool> &) {
                std::string all;
                char chunk[4096];
                ssize_t got;
                while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
                    all.append(chunk, static_cast<std::size_t>(got));
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                return all;
            },
            // Far longer than any one pause, however busy the machine, and shorter than the 48
            // pauses before the pipe has room for the rest.
            std::nullopt, std::chrono::seconds(2)}),
    [](const ::testing::TestParamInfo<PipeReader> &p) { return std::string(p.param.name); });

// One of the kernel's protections in sticky world-writable folders (fs.protected_symlinks,
// fs.protected_regular, fs.protected_fifos), turned on while this lives where it is off. A
// stricter level (2) is left as it is: a test must never weaken the machine.
class Protection {
public:
    explicit Protection(const char *name)
        : path_(std::string("/proc/sys/fs/") + name)
    {
        previous_ = Setting();
        if (previous_ == "0" && MachineSettingsAllowed())
            raised_ = Set("1");
        on_ = raised_ || (!previous_.empty() && previous_ != "0");
    }
    Protection(const Protection &) = delete;
    Protection &operator=(const Protection &) = delete;
    ~Protection()
    {
        if (raised_) {
            EXPECT_TRUE(Set(previous_)) << "could not restore " << path_;
        }
    }
    bool on() const { return on_; }
    std::string why() const
    {
        return previous_.empty() ? path_ + " cannot be read" : "the kernel did not take it";
    }

private:
    std::string Setting() const
    {
        std::string value = Read(path_);
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }
    bool Set(const std::string &value) const
    {
        {
            std::ofstream out(path_);
            out << value << '\n';
        }
        return Setting() == value;
    }
    std::string path_;
    std::string previous_;
    bool raised_ = false;
    bool on_ = false;
};

struct PlantedLink {
    const char *name;
    uid_t planter;
    const char *target; // in the saver's own folder
    std::optional<SaveFailure> expected;
};

void PrintTo(const PlantedLink &l, std::ostream *os)
{
    *os << l.name;
}

class FileSaveLinkTest : public FileSaveTest, public ::testing::WithParamInterface<PlantedLink> { };

TEST_P(FileSaveLinkTest, SystemDecidesWhichLinksAreFollowed)
{
    const PlantedLink &c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as three users";
    const Protection protection("protected_symlinks");
    if (!protection.on())
        GTEST_SKIP() << MachineSettingsSkip(
            "cannot turn fs.protected_symlinks on", protection.why());
    const fs::path pub = dir / "pub";
    const fs::path home = dir / "home";
    fs::create_directory(pub);
    fs::create_directory(home);
    Own(pub, 0, 0, 01777);
    Own(home, Nobody, NoGroup, 0755);
    Write(home / "notes.txt", "own notes");
    Own(home / "notes.txt", Nobody, NoGroup, 0644);
    const fs::path link = pub / "morse.txt";
    {
        Unprivileged planter(c.planter == Nobody ? NoGroup : c.planter, c.planter);
        ASSERT_EQ(::symlink((home / c.target).c_str(), link.c_str()), 0) << std::strerror(errno);
    }
    const std::map<fs::path, std::string> before = {{home / "notes.txt", Read(home / "notes.txt")}};

    std::optional<SaveFailure> failure;
    {
        Unprivileged saver;
        // What the kernel answers any program that opens the link for writing.
        const int probe = ::open(link.c_str(), O_WRONLY);
        if (c.expected) {
            ASSERT_EQ(probe, -1);
            ASSERT_EQ(errno, c.expected->code);
        } else {
            ASSERT_GE(probe, 0) << std::strerror(errno);
            ::close(probe);
        }
        failure = SaveFile(link, "KMR");
    }
    EXPECT_EQ(failure, c.expected);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Names(pub), std::set<std::string> {"morse.txt"});
    if (c.expected) {
        EXPECT_EQ(Names(home), std::set<std::string> {"notes.txt"});
        EXPECT_EQ(Read(home / "notes.txt"), "own notes");
    } else {
        EXPECT_EQ(Names(home), std::set<std::string> {"notes.txt"});
        EXPECT_EQ(Read(home / "notes.txt"), "KMR");
    }
}

INSTANTIATE_TEST_SUITE_P(Links, FileSaveLinkTest,
    ::testing::Values(PlantedLink {"ByAnotherUser", Daemon, "notes.txt",
                          SaveFailure {SaveFailure::Step::Open, EACCES}},
        PlantedLink {"ByAnotherUserToNothing", Daemon, "later.txt",
            SaveFailure {SaveFailure::Step::Open, EACCES}},
        PlantedLink {"BySaver", Nobody, "notes.txt", std::nullopt}),
    [](const ::testing::TestParamInfo<PlantedLink> &p) { return std::string(p.param.name); });

// A folder whose default ACL lets the second user read what is made in it.
class FileSaveAclTest
    : public FileSaveTest,
      public ::testing::WithParamInterface<const char * /* the file's own ACL */> { };

TEST_P(FileSaveAclTest, FileKeepsExactlyItsOwnAcl)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file";
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    Own(folder, Nobody, NoGroup, 0755);
    ASSERT_EQ(std::system(("setfacl -d -m u:daemon:r " + folder.string()).c_str()), 0);
    const fs::path probe = folder / "probe";
    Write(probe, "");
    ASSERT_EQ(Attributes(probe).count("system.posix_acl_access"), 1u)
        << "a new file here must take the folder's ACL";
    fs::remove(probe);

    // The old file was made before the folder had its ACL, or had it taken off since.
    const fs::path file = folder / "morse.txt";
    Write(file, "old");
    Own(file, Nobody, NoGroup, 0640);
    const std::string own = *GetParam() ? std::string(" -m ") + GetParam() : "";
    ASSERT_EQ(std::system(("setfacl -b" + own + " " + file.string()).c_str()), 0);
    const auto attributes = Attributes(file);
    const ino_t inode = Stat(file).st_ino;
    std::optional<SaveFailure> failure;
    {
        Unprivileged user;
        failure = SaveFile(file, "KMR");
    }
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(Read(file), "KMR");
    EXPECT_NE(Stat(file).st_ino, inode);
    EXPECT_EQ(Attributes(file), attributes);
    EXPECT_EQ(Stat(file).st_mode & 07777, 0640u);
    Unprivileged other(Daemon, Daemon);
    EXPECT_FALSE(Readable(file)) << "the folder's ACL let another user in";
}

INSTANTIATE_TEST_SUITE_P(Files, FileSaveAclTest, ::testing::Values("", "u:bin:r"),
    [](const auto &p) { return std::string(*p.param ? "WithItsOwnAcl" : "WithoutAcl"); });

TEST_F(FileSaveTest, SetGroupIdFolderLeavesTheFileItsGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another group";
    const fs::path folder = dir / "team";
    fs::create_directory(folder);
    Own(folder, 0, Daemon, 02777);
    const fs::path file = folder / "morse.txt";
    Write(file, "old");
    Own(file, Nobody, NoGroup, 0644);
    const ino_t inode = Stat(file).st_ino;
    std::optional<SaveFailure> failure;
    {
        Unprivileged user;
        const fs::path probe = folder / "probe";
        Write(probe, "");
        ASSERT_EQ(Stat(probe).st_gid, Daemon) << "a new file here must take the folder's group";
        fs::remove(probe);
        failure = SaveFile(file, "KMR");
    }
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(Read(file), "KMR");
    const struct stat after = Stat(file);
    EXPECT_NE(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, Nobody);
    EXPECT_EQ(after.st_gid, NoGroup);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(Names(folder), std::set<std::string> {"morse.txt"});
}

// Another user's file or pipe, open to everyone, in a sticky world-writable folder: the kernel
// lets no one else open it as the shell's ">" does, and so not the save either.
class FileSaveStickyTest : public FileSaveTest,
                           public ::testing::WithParamInterface<bool /* a named pipe */> { };

TEST_P(FileSaveStickyTest, KernelKeepsOthersFilesInAStickyFolder)
{
    const bool pipe = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    const Protection regular("protected_regular");
    const Protection fifos("protected_fifos");
    if (!regular.on() || !fifos.on())
        GTEST_SKIP() << MachineSettingsSkip(
            "cannot turn fs.protected_regular and fs.protected_fifos on",
            regular.on() ? fifos.why() : regular.why());
    const fs::path pub = dir / "pub";
    fs::create_directory(pub);
    Own(pub, 0, 0, 01777);
    const fs::path target = pub / "morse.txt";
    {
        Unprivileged owner;
        if (pipe)
            ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0) << std::strerror(errno);
        else
            Write(target, "nobody's text");
    }
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    // A reader at the pipe, so that a write would get through.
    const int reader = pipe ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(reader >= 0, pipe);
    const ino_t inode = Stat(target).st_ino;

    std::optional<SaveFailure> failure;
    {
        Unprivileged saver(Daemon, Daemon);
        const int probe = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
        const int cause = errno;
        if (probe >= 0)
            ::close(probe);
        ASSERT_EQ(probe, -1) << "the kernel let the shell's > through";
        ASSERT_EQ(cause, EACCES);
        failure = SaveFile(target, "KMR");
    }
    EXPECT_EQ(failure, (SaveFailure {SaveFailure::Step::Open, EACCES}));
    EXPECT_EQ(Stat(target).st_ino, inode);
    EXPECT_EQ(Names(pub), std::set<std::string> {"morse.txt"});
    if (pipe) {
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "the text went into the pipe";
        ::close(reader);
    } else {
        EXPECT_EQ(Read(target), "nobody's text");
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, FileSaveStickyTest, ::testing::Bool(),
    [](const auto &p) { return std::string(p.param ? "Pipe" : "File"); });

// Takes every free descriptor but `left`, under a limit lowered for the purpose, and gives
// them back when it goes.
class FewDescriptors {
public:
    explicit FewDescriptors(int left)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        ::rlimit low {std::min<rlim_t>(saved_.rlim_cur, 1024), saved_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        int fd;
        while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0)
            held_.push_back(fd);
        EXPECT_EQ(errno, EMFILE);
        for (; left > 0 && !held_.empty(); --left) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    FewDescriptors(const FewDescriptors &) = delete;
    FewDescriptors &operator=(const FewDescriptors &) = delete;
    ~FewDescriptors()
    {
        for (const int fd : held_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    ::rlimit saved_ {};
    std::vector<int> held_;
};

struct Exhaustion {
    const char *name;
    int left; // descriptors free when the save starts; its first open takes one
    bool existing;
};

void PrintTo(const Exhaustion &e, std::ostream *os)
{
    *os << e.name;
}

class FileSaveDescriptorTest : public FileSaveTest,
                               public ::testing::WithParamInterface<Exhaustion> { };

TEST_P(FileSaveDescriptorTest, RunningOutFailsTheSaveAndLeavesTheFile)
{
    const Exhaustion &c = GetParam();
    // A first save outside: the undefined-behaviour checker opens descriptors of its own the
    // first time it checks a class, and would find none left.
    ASSERT_EQ(SaveFile(dir / "warm.txt", "KMR"), std::nullopt);
    fs::remove(dir / "warm.txt");
    const fs::path file = dir / "morse.txt";
    if (c.existing)
        Write(file, std::string(500, 'o'));
    const auto before = Names(dir);
    const ino_t inode = c.existing ? Stat(file).st_ino : 0;
    std::optional<SaveFailure> failure;
    {
        const FewDescriptors few(c.left);
        failure = SaveFile(file, std::string(180, 'K'));
    }
    EXPECT_EQ(failure, (SaveFailure {SaveFailure::Step::Open, EMFILE}));
    EXPECT_EQ(Names(dir), before);
    if (c.existing) {
        EXPECT_EQ(Read(file), std::string(500, 'o'));
        EXPECT_EQ(Stat(file).st_ino, inode);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSaveDescriptorTest,
    ::testing::Values(Exhaustion {"NoneForTheFolder", 1, true},
        Exhaustion {"NoneForTheTemporary", 2, true},
        Exhaustion {"NoneForANewFilesFolder", 1, false}),
    [](const ::testing::TestParamInfo<Exhaustion> &p) { return std::string(p.param.name); });

constexpr int TestedFlags = FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL;

int Flags(const fs::path &p)
{
    int flags = -1;
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    if (fd >= 0)
        ::close(fd);
    return flags;
}

// Adds `flags` (chattr +...); false where the file system does not take them.
bool AddFlags(const fs::path &p, int flags)
{
    int now = Flags(p);
    if (now < 0)
        return false;
    now |= flags;
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
    ::close(fd);
    return set && (Flags(p) & flags) == flags;
}

struct Flagged {
    const char *name;
    int fileFlags;
    int folderFlags; // what the folder passes on to new files
    bool replaced;
};

void PrintTo(const Flagged &f, std::ostream *os)
{
    *os << f.name;
}

class FileSaveFlagsTest : public FileSaveTest, public ::testing::WithParamInterface<Flagged> { };

TEST_P(FileSaveFlagsTest, FileKeepsItsInodeFlags)
{
    const Flagged &c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file";
    const fs::path folder = dir / "flags";
    fs::create_directory(folder);
    Own(folder, Nobody, NoGroup, 0755);
    const fs::path file = folder / "morse.txt";
    Write(file, "old");
    Own(file, Nobody, NoGroup, 0644);
    if (!AddFlags(file, c.fileFlags) || !AddFlags(folder, c.folderFlags))
        GTEST_SKIP() << "this file system does not take the flags";
    const ino_t inode = Stat(file).st_ino;
    std::optional<SaveFailure> failure;
    {
        Unprivileged owner;
        failure = SaveFile(file, "KMR");
    }
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(Read(file), "KMR");
    EXPECT_EQ(Flags(file) & TestedFlags, c.fileFlags);
    EXPECT_EQ(Stat(file).st_ino != inode, c.replaced);
    EXPECT_EQ(Names(folder), std::set<std::string> {"morse.txt"});
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSaveFlagsTest,
    ::testing::Values(
        Flagged {"CarriedToTheReplacement", FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL, 0, true},
        Flagged {"NotTakenFromTheFolder", 0, FS_NODUMP_FL | FS_NOATIME_FL, true}),
    [](const ::testing::TestParamInfo<Flagged> &p) { return std::string(p.param.name); });

TEST_F(FileSaveTest, FileSystemWithoutModesOrOwnersTakesTheSave)
{
    const fs::path fat = dir / "fat";
    std::string why;
    if (!MountFat(fat, why))
        GTEST_SKIP() << MachineSettingsSkip("no FAT file system", why);
    const fs::path file = fat / "morse.txt";
    Write(file, std::string(300, 'o'));
    ASSERT_NE(::chmod(file.c_str(), 0600), 0) << "this file system keeps modes after all";
    for (const std::string &text : {std::string(180, 'K'), std::string(5000, 'M')}) {
        EXPECT_EQ(SaveFile(file, text), std::nullopt);
        EXPECT_EQ(Read(file), text);
    }
    EXPECT_EQ(Names(fat), std::set<std::string> {"morse.txt"});
}

// The caller's progress function is asked while the text goes out, also while a pipe takes
// nothing, and stopping there writes nothing more and leaves the old file as it was.
enum class Target { Pipe, ReplacedFile, FileInPlace };

class FileSaveStopTest : public FileSaveTest, public ::testing::WithParamInterface<Target> { };

TEST_P(FileSaveStopTest, StoppingWritesNothingMore)
{
    const Target target = GetParam();
    const fs::path file = dir / "morse.txt";
    const std::string old(3000, 'o');
    int reader = -1;
    if (target == Target::Pipe) {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    } else {
        Write(file, old);
        if (target == Target::FileInPlace)
            fs::create_hard_link(file, dir / "other.txt");
    }
    const auto names = Names(dir);
    const std::string text(2 << 20, 'K'); // more than a pipe holds, and many pieces
    // A file is stopped at once; the pipe, whose reader never reads, once the save has been
    // asked a few times while the pipe was full. Were it not asked then, its patience would
    // run out and it would fail otherwise.
    const int capacity = target == Target::Pipe ? ::fcntl(reader, F_GETPIPE_SZ) : 0;
    int asked = 0;
    int askedWhileFull = 0;
    std::size_t written = 0;
    const auto failure = SaveFile(
        file, text, std::chrono::seconds(60), [&](std::size_t done, std::size_t total, bool) {
            EXPECT_EQ(total, text.size());
            EXPECT_GE(done, written);
            written = done;
            ++asked;
            // Full, and all of it told: nothing more can go in before the stop.
            int queued = 0;
            if (target == Target::Pipe && ::ioctl(reader, FIONREAD, &queued) == 0
                && queued >= capacity && done == static_cast<std::size_t>(queued))
                ++askedWhileFull;
            return target == Target::Pipe && askedWhileFull < 3;
        });
    EXPECT_EQ(failure, (SaveFailure {SaveFailure::Step::Cancelled, 0}));
    EXPECT_LT(written, text.size());
    EXPECT_EQ(Names(dir), names);
    if (target == Target::Pipe) {
        EXPECT_GE(askedWhileFull, 3) << "not asked while the pipe waited";
        std::string received;
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(reader, chunk, sizeof chunk)) > 0)
            received.append(chunk, static_cast<std::size_t>(got));
        EXPECT_EQ(got, 0) << "the save still holds the pipe open";
        EXPECT_EQ(received.size(), written);
        ::close(reader);
    } else {
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(Read(file) == old) << "the old file changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FileSaveStopTest,
    ::testing::Values(Target::Pipe, Target::ReplacedFile, Target::FileInPlace), [](const auto &p) {
        return std::string(p.param == Target::Pipe ? "PipeThatTakesNothing"
                : p.param == Target::ReplacedFile  ? "ReplacedFile"
                                                   : "FileInPlace");
    });

namespace {

// This system's layer, with every write slowed down as on a slow network disk, so that a
// signal can come while the save is under way.
class SlowFileSystem : public tesilka::SystemFileSystem {
public:
    using SystemFileSystem::SystemFileSystem;
    int writeAt(File file, std::uint64_t offset, std::string_view bytes, std::size_t &done) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int answer = SystemFileSystem::writeAt(file, offset, bytes.substr(0, 4096), done);
        if (begun >= 0 && ++pieces == 2) { // told once, with text written and more to come
            [[maybe_unused]] const ssize_t told = ::write(begun, "w", 1);
            ::close(begun);
            begun = -1;
            // Then held there, where asked, until a byte comes or the other end closes.
            char byte = 0;
            if (go >= 0 && ::read(go, &byte, 1) >= 0)
                ::close(go);
            go = -1;
        }
        return answer;
    }

    int begun = -1;
    int go = -1;
    int pieces = 0;
};

struct Ending {
    const char *name;
    int signal;
    bool inPlace;
    bool inMemory = false; // on tmpfs rather than the disk's file system
    bool ignored = false; // by the program: the save goes on, and so does the program
};

void PrintTo(const Ending &e, std::ostream *os)
{
    *os << e.name;
}

class FileSaveSignalTest : public FileSaveTest, public ::testing::WithParamInterface<Ending> { };

} // namespace

// A logout (SIGTERM), a Ctrl+C (SIGINT), a closed terminal (SIGHUP), a Ctrl+\ (SIGQUIT) or any
// other signal that ends a program by default during a save ends it as a stop would, with
// nothing left behind and the old text whole, and then ends the program by that signal; one the
// program ignores changes nothing. A SIGKILL cannot be caught: the temporary has no name while
// it is written, so even then nothing is left where the file system has unnamed files (ext4,
// tmpfs).
TEST_P(FileSaveSignalTest, EndsTheSaveCleanlyAndThenTheProgram)
{
    const Ending &c = GetParam();
    fs::path folder = dir;
    if (c.inMemory) {
        std::string pattern = "/dev/shm/tesilka-XXXXXX";
        if (!fs::is_directory("/dev/shm") || !::mkdtemp(pattern.data()))
            GTEST_SKIP() << "no tmpfs at /dev/shm";
        folder = pattern;
    }
    const fs::path file = folder / "morse.txt";
    const std::string old(3000, 'o');
    Write(file, old);
    if (c.inPlace)
        fs::create_hard_link(file, folder / "other.txt");
    const auto names = Names(folder);
    int begun[2];
    ASSERT_EQ(::pipe(begun), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(begun[0]);
        const ::rlimit noCore {0, 0}; // QUIT and XCPU would leave one
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (c.ignored)
            std::signal(c.signal, SIG_IGN);
        {
            const tesilka::EndSignals ending;
            auto system = std::make_shared<SlowFileSystem>(file);
            system->begun = begun[1];
            tesilka::SavePolicy::Run(
                system, std::string(1 << 20, 'K'), tesilka::StreamPatience, {});
        }
        ::_exit(0); // reached only where the signal was lost
    }
    ::close(begun[1]);
    // Sent once the save is well under way: its second piece written.
    ::pollfd wait {begun[0], POLLIN, 0};
    char byte = 0;
    EXPECT_TRUE(::poll(&wait, 1, 30000) == 1 && ::read(begun[0], &byte, 1) == 1)
        << "the save did not begin";
    ::close(begun[0]);
    ASSERT_EQ(::kill(child, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "an ignored signal ended the program: " << status;
        EXPECT_TRUE(Read(file) == std::string(1 << 20, 'K')) << "the save did not go on";
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << "the program did not end by the signal: " << status;
        EXPECT_TRUE(Read(file) == old) << "the old text changed";
    }
    EXPECT_EQ(Names(folder), names) << "something was left behind";
    if (c.inMemory)
        fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Signals, FileSaveSignalTest,
    ::testing::Values(Ending {"TermWhileReplacing", SIGTERM, false},
        Ending {"IntWhileReplacing", SIGINT, false}, Ending {"HupWhileReplacing", SIGHUP, false},
        Ending {"TermInPlace", SIGTERM, true}, Ending {"QuitInPlace", SIGQUIT, true},
        Ending {"Usr1InPlace", SIGUSR1, true}, Ending {"Usr2InPlace", SIGUSR2, true},
        Ending {"AlrmInPlace", SIGALRM, true}, Ending {"VtalrmInPlace", SIGVTALRM, true},
        Ending {"ProfInPlace", SIGPROF, true}, Ending {"XcpuInPlace", SIGXCPU, true},
        Ending {"PwrInPlace", SIGPWR, true},
        Ending {"IgnoredTermInPlace", SIGTERM, true, false, true},
        Ending {"KillWhileReplacing", SIGKILL, false},
        Ending {"KillWhileReplacingInMemory", SIGKILL, false, true}),
    [](const ::testing::TestParamInfo<Ending> &p) { return std::string(p.param.name); });

namespace {

// This system's layer, where every write to the temporary after the first hangs for good, as on
// a network disk that has gone away.
class HangingFileSystem : public tesilka::SystemFileSystem {
public:
    using SystemFileSystem::SystemFileSystem;
    int writeAt(File file, std::uint64_t offset, std::string_view bytes, std::size_t &done) override
    {
        if (file == File::Temporary && written_)
            for (;;)
                ::pause(); // its signals are blocked on this thread
        written_ = true;
        const int answer = SystemFileSystem::writeAt(file, offset, bytes.substr(0, 4096), done);
        [[maybe_unused]] const ssize_t told = ::write(begun, "w", 1);
        return answer;
    }

    int begun = -1;

private:
    bool written_ = false;
};

class FileSaveHangingTest : public FileSaveTest, public ::testing::WithParamInterface<bool> { };

} // namespace

// Where the file system has no unnamed files (FAT, most FUSE and network file systems), a
// signal while a write hangs ends the program without the temporary, also once a stop has given
// up on the hanging worker and the save has returned.
TEST_P(FileSaveHangingTest, SignalLeavesNoTemporaryBehind)
{
    const bool stoppedFirst = GetParam();
    const fs::path fat = dir / "fat";
    std::string why;
    if (!MountFat(fat, why))
        GTEST_SKIP() << MachineSettingsSkip("no FAT file system (" + why + ")");
    const fs::path file = fat / "morse.txt";
    const std::string old(3000, 'o');
    Write(file, old);
    int begun[2];
    ASSERT_EQ(::pipe(begun), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(begun[0]);
        auto system = std::make_shared<HangingFileSystem>(file);
        system->begun = begun[1];
        tesilka::SavePolicy::Run(system, std::string(64 * 1024, 'K'), tesilka::StreamPatience,
            [&](std::size_t written, std::size_t, bool) { return !(stoppedFirst && written > 0); });
        [[maybe_unused]] const ssize_t told = ::write(begun[1], "r", 1);
        for (;;)
            ::pause(); // until the signal
    }
    ::close(begun[1]);
    // After the first write; with a stop, once the save has returned.
    const std::string awaited = stoppedFirst ? "wr" : "w";
    std::string heard;
    while (heard.size() < awaited.size()) {
        ::pollfd wait {begun[0], POLLIN, 0};
        char byte = 0;
        ASSERT_TRUE(::poll(&wait, 1, 30000) == 1 && ::read(begun[0], &byte, 1) == 1)
            << "the save did not get as far as " << awaited;
        heard += byte;
    }
    ::close(begun[0]);
    ASSERT_EQ(heard, awaited);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "the program did not end by the signal: " << status;
    EXPECT_EQ(Names(fat), std::set<std::string> {"morse.txt"}) << "something was left behind";
    EXPECT_TRUE(Read(file) == old) << "the old text changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSaveHangingTest, ::testing::Bool(),
    [](const auto &p) { return std::string(p.param ? "AfterAStop" : "DuringTheWrite"); });

namespace {

// What a folder gives a new file that the old one does not have.
enum class Giving { DefaultAcl, SetGroupId };

class FileSaveTemporaryTest : public FileSaveTest, public ::testing::WithParamInterface<Giving> { };

} // namespace

// Another user whom the old file shuts out, watching the folder for new files and opening each
// at once, never gets the temporary open: an open descriptor would later read the new text.
TEST_P(FileSaveTemporaryTest, IsNeverOpenToOthers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    if (GetParam() == Giving::DefaultAcl) {
        Own(folder, Nobody, NoGroup, 0755);
        ASSERT_EQ(std::system(("setfacl -d -m u:daemon:r " + folder.string()).c_str()), 0);
    } else {
        Own(folder, Nobody, Daemon, 02775);
    }
    const fs::path file = folder / "morse.txt";
    Write(file, "old");
    Own(file, Nobody, NoGroup, 0640);
    ASSERT_EQ(std::system(("setfacl -b " + file.string()).c_str()), 0);

    int ready[2], done[2], counted[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe(counted), 0);
    const pid_t watcher = ::fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        int opened = 0;
        const int watch = ::inotify_init1(IN_NONBLOCK);
        if (::setgid(Daemon) != 0 || ::setuid(Daemon) != 0 || watch < 0
            || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0)
            ::_exit(1);
        ::close(done[1]);
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        alignas(inotify_event) char events[4096];
        ::pollfd wait[2] {{watch, POLLIN, 0}, {done[0], POLLIN, 0}};
        // Until the parent closes its end of `done`.
        while (::poll(wait, 2, 30000) > 0 && !(wait[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t length = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                if (event->len > 0 && event->name[0] == '.') {
                    const int fd = ::openat(folderFd, event->name, O_RDONLY);
                    if (fd >= 0) {
                        ++opened;
                        ::close(fd);
                    }
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        [[maybe_unused]] const ssize_t sent = ::write(counted[1], &opened, sizeof opened);
        ::_exit(0);
    }
    ::close(counted[1]);
    ::close(done[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the watcher did not start";
    int saves = 0;
    {
        Unprivileged user;
        for (int i = 0; i < 100; ++i)
            saves += SaveFile(file, "KMR " + std::to_string(i)) == std::nullopt;
    }
    ::close(done[1]);
    int opened = -1;
    EXPECT_EQ(::read(counted[0], &opened, sizeof opened), ssize_t(sizeof opened));
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(counted[0]);
    int status = 0;
    ::waitpid(watcher, &status, 0);
    EXPECT_EQ(saves, 100);
    EXPECT_EQ(Read(file), "KMR 99");
    EXPECT_EQ(opened, 0) << "another user opened the temporary";
}

INSTANTIATE_TEST_SUITE_P(Folders, FileSaveTemporaryTest,
    ::testing::Values(Giving::DefaultAcl, Giving::SetGroupId), [](const auto &p) {
        return std::string(p.param == Giving::DefaultAcl ? "DefaultAcl" : "SetGroupId");
    });

// A file its saver may write but not read, in a folder the saver cannot write, is written in
// place with no old text to put back: it ends whole, the old text or the new, never a mix.
TEST_F(FileSaveTest, WriteOnlyFileIsNeverLeftMixed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder its saver cannot write";
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    const fs::path file = folder / "morse.txt";
    const std::string old(3000000, 'o');
    const std::string text(3000000, 'K');
    Write(file, old);
    Own(file, Nobody, NoGroup, 0200);
    Own(folder, 0, 0, 0555);
    std::optional<SaveFailure> failure;
    int asked = 0;
    {
        Unprivileged user;
        ASSERT_FALSE(Readable(file));
        failure = SaveFile(file, text, tesilka::StreamPatience,
            [&](std::size_t, std::size_t, bool) { return ++asked < 2; });
    }
    const std::string left = Read(file);
    if (failure) {
        EXPECT_EQ(*failure, (SaveFailure {SaveFailure::Step::Cancelled, 0}));
        EXPECT_TRUE(left == old) << "stopped with the old text changed";
    } else {
        EXPECT_TRUE(left == text) << "saved, but not the whole text";
    }
    EXPECT_EQ(Names(folder), std::set<std::string> {"morse.txt"});
}

// A file of 64 GiB with a second name, nearly all of it a hole: the save holds no more of it
// than the text goes over, and the length undoes the rest.
TEST_F(FileSaveTest, HugeFileWithTwoNamesIsWrittenInPlace)
{
    const fs::path file = dir / "morse.txt";
    Write(file, "old head");
    fs::resize_file(file, std::uintmax_t(64) << 30);
    if (Stat(file).st_blocks > 1024)
        GTEST_SKIP() << "this file system keeps no holes";
    fs::create_hard_link(file, dir / "other.txt");
    EXPECT_EQ(SaveFile(file, "KMRKM RRKMK "), std::nullopt);
    EXPECT_EQ(Read(file), "KMRKM RRKMK ");
    EXPECT_EQ(Read(dir / "other.txt"), "KMRKM RRKMK ");
}

namespace {

struct Rival {
    const char *name;
    std::chrono::milliseconds patience; // of the second save
    std::optional<SaveFailure> expected;
};

void PrintTo(const Rival &r, std::ostream *os)
{
    *os << r.name;
}

class FileSaveLockTest : public FileSaveTest, public ::testing::WithParamInterface<Rival> { };

} // namespace

// Two programs writing one file in place: the second waits for the first, or gives up within
// its patience and says so; either way the file ends whole, one text or the other.
TEST_P(FileSaveLockTest, TwoSavesOfOneFileNeverMix)
{
    const Rival &c = GetParam();
    const fs::path file = dir / "morse.txt";
    Write(file, std::string(3000, 'o'));
    fs::create_hard_link(file, dir / "other.txt");
    const std::string first(64 * 1024, 'K');
    const std::string second = "MRKMR KMRKM ";
    int begun[2], go[2];
    ASSERT_EQ(::pipe(begun), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(begun[0]);
        ::close(go[1]);
        auto system = std::make_shared<SlowFileSystem>(file);
        system->begun = begun[1];
        system->go = go[0];
        const auto failure = tesilka::SavePolicy::Run(system, first, tesilka::StreamPatience, {});
        ::_exit(failure ? 1 : 0);
    }
    ::close(begun[1]);
    ::close(go[0]);
    ::pollfd wait {begun[0], POLLIN, 0};
    char byte = 0;
    EXPECT_TRUE(::poll(&wait, 1, 30000) == 1 && ::read(begun[0], &byte, 1) == 1)
        << "the first save did not begin";
    ::close(begun[0]);
    // The first save is held after its first byte; it goes on once the second is under way.
    bool released = false;
    auto release = [&] {
        if (!released)
            ::close(go[1]);
        released = true;
    };
    const auto failure = SaveFile(file, second, c.patience, [&](std::size_t, std::size_t, bool) {
        if (c.expected == std::nullopt)
            release();
        return true;
    });
    release();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first save failed";
    EXPECT_EQ(failure, c.expected);
    const std::string left = Read(file);
    const std::string &whole = c.expected ? first : second;
    EXPECT_TRUE(left == whole)
        << "the texts mixed: " << left.size() << " bytes, from byte "
        << std::mismatch(left.begin(), left.end(), whole.begin(), whole.end()).first - left.begin()
        << " not the text that should have won";
    EXPECT_EQ(Read(dir / "other.txt"), left);
    EXPECT_EQ(Names(dir), (std::set<std::string> {"morse.txt", "other.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Rivals, FileSaveLockTest,
    ::testing::Values(Rival {"WaitsForTheFirst", std::chrono::seconds(60), std::nullopt},
        Rival {"GivesUpWithinItsPatience", std::chrono::milliseconds(300),
            SaveFailure {SaveFailure::Step::Open, EAGAIN}}),
    [](const ::testing::TestParamInfo<Rival> &p) { return std::string(p.param.name); });
