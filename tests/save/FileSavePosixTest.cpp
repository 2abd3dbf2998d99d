// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileBytes.h"
#include "FileSave.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

using tesilka::SaveFailure;
using tesilka::SaveFile;
namespace fs = std::filesystem;

// The umask is the whole process's: while the window's threads run, a save must never change
// it, not even for a moment. Every call the program makes lands here.
static int umaskCalls = 0;
extern "C" mode_t umask(mode_t mask) noexcept
{
    ++umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace tesilka {
void PrintTo(const SaveFailure &f, std::ostream *os)
{
    *os << (f.step == SaveFailure::Step::Open ? "open" : "write")
        << " failed: " << std::strerror(f.code);
}
} // namespace tesilka

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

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

// Permission bits do not stop root, so faults that rest on them run as "nobody".
class Unprivileged {
public:
    explicit Unprivileged(gid_t group = NoGroup)
    {
        if (::geteuid() == 0) {
            active_ = ::setegid(group) == 0 && ::seteuid(Nobody) == 0;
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
        umaskCalls = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(umaskCalls, 0) << "the save changed the process's umask";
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
    bool MountSmallDisk(const fs::path &at)
    {
        static const bool privateMounts = ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        fs::create_directory(at);
        if (!privateMounts || ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
            return false;
        mounted = at;
        return true;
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
        umaskCalls = 0;
        const fs::path fresh = dir / ("new" + std::to_string(mask) + ".txt");
        EXPECT_EQ(SaveFile(fresh, "a"), std::nullopt);
        EXPECT_EQ(Stat(fresh).st_mode & 07777, 0666 & ~mask) << "umask " << mask;
        EXPECT_EQ(umaskCalls, 0);
        ::umask(previous);
        umaskCalls = 0;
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
    if (!MountSmallDisk(disk))
        GTEST_SKIP() << "cannot mount a small filesystem here: " << std::strerror(errno);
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
    std::signal(SIGXFSZ, SIG_DFL);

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
        // Under a file-size limit, for a file replaced and for one rewritten in place.
        Fault {"SizeLimit", false,
            [](const fs::path &d) {
                Write(d / "morse.txt", std::string(500, 'o'));
                std::signal(SIGXFSZ, SIG_IGN);
                ::rlimit small {100, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &small);
                return d / "morse.txt";
            },
            {SaveFailure::Step::Write, EFBIG}},
        Fault {"SizeLimitHardLinked", false,
            [](const fs::path &d) {
                Write(d / "morse.txt", std::string(50, 'o'));
                fs::create_hard_link(d / "morse.txt", d / "other.txt");
                std::signal(SIGXFSZ, SIG_IGN);
                ::rlimit small {100, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &small);
                return d / "morse.txt";
            },
            {SaveFailure::Step::Write, EFBIG}}),
    [](const ::testing::TestParamInfo<Fault> &p) { return std::string(p.param.name); });
