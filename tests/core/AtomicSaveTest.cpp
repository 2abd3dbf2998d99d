/*
 * Exercises SaveAtomically against a real directory under /tmp: what lands in the target, which
 * permissions and links survive, and what error text comes back when a save fails. Each test works
 * in its own directory, made by the fixture and opened to everyone so that a process that has
 * given up root can still use it. The fault cases form a table: a row's prepare step builds the
 * fault and returns the path, then one parameterized test saves there and compares the files
 * before and after. Faults may change process-wide state (effective user, file size limit, SIGXFSZ
 * handling), so that test resets it before it looks at the result.
 */
#include "AtomicSave.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using tesilka::SaveAtomically;
namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Bare names of the direct entries only, so a temporary left beside the target shows up as an
// extra element.
std::set<std::string> Names(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Permission bits do not stop root, so faults that rest on them run as "nobody".
class Unprivileged {
public:
    Unprivileged()
    {
        if (::geteuid() == 0) {
            // The group goes first: once the effective user is no longer root, the process may not
            // switch to a group it does not belong to.
            active_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
            EXPECT_TRUE(active_) << "could not drop privileges";
        }
    }
    ~Unprivileged()
    {
        if (active_) {
            // seteuid changed only the effective ID, so the process may still return to root. The
            // user comes back first, which gives setegid its privilege again.
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }

private:
    bool active_ = false;
};

class AtomicSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tesilka-save-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern must be a writable array. The
        // directory it makes is open to its owner only, hence the wider permissions below.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::permissions(dir, fs::perms::all); // reachable by the unprivileged cases
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::all, ec);
        // Some faults leave a folder without write permission, and its entries could not be
        // removed then. Each entry is opened up when it is visited, before the iterator descends
        // into it.
        for (const auto &e : fs::recursive_directory_iterator(dir, ec))
            fs::permissions(e.path(), fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

} // namespace

TEST_F(AtomicSaveTest, WritesExactBytesAndReplacesWhole)
{
    const fs::path file = dir / "morse.txt";
    EXPECT_EQ(SaveAtomically(file, ""), std::nullopt);
    EXPECT_EQ(fs::file_size(file), 0u);

    // The old content is much longer than the new one, so a save that overwrote in place without
    // truncating would leave a visible tail.
    Write(file, std::string(5000, 'x'));
    const std::string text = "KMRKM RRKMK \r\nčau";
    EXPECT_EQ(SaveAtomically(file, text), std::nullopt);
    EXPECT_EQ(Read(file), text);
    EXPECT_EQ(Names(dir), std::set<std::string> {"morse.txt"});
}

TEST_F(AtomicSaveTest, KeepsPermissionsAndWritesThroughLinks)
{
    // The umask is fixed so that the mode of a new file is predictable: 0666 without 022 gives
    // 0644. It belongs to the whole process and is put back afterwards.
    const mode_t mask = ::umask(022);
    const fs::path fresh = dir / "new.txt";
    EXPECT_EQ(SaveAtomically(fresh, "a"), std::nullopt);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
    ::umask(mask);

    const fs::path kept = dir / "kept.txt";
    Write(kept, "old");
    fs::permissions(kept, fs::perms(0640));
    EXPECT_EQ(SaveAtomically(kept, "new"), std::nullopt);
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));

    fs::create_directory(dir / "real");
    Write(dir / "real" / "target.txt", "old");
    // A relative link target is resolved from the link's own folder, not from the working
    // directory.
    fs::create_symlink("real/target.txt", dir / "link.txt");
    EXPECT_EQ(SaveAtomically(dir / "link.txt", "through"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(Read(dir / "real" / "target.txt"), "through");
    EXPECT_EQ(Names(dir / "real"), std::set<std::string> {"target.txt"});
}

TEST_F(AtomicSaveTest, LongPathIsSavedLikeAnyOther)
{
    fs::path deep = dir;
    // Three folder names of 100 characters each stay below the usual limit of 255 for one name,
    // while the whole path comes to more than 300.
    for (char c : std::string("abc"))
        deep /= std::string(100, c);
    fs::create_directories(deep);
    const fs::path file = deep / "morse.txt";
    ASSERT_GT(file.string().size(), 300u);
    EXPECT_EQ(SaveAtomically(file, "KMR"), std::nullopt);
    EXPECT_EQ(Read(file), "KMR");
}

struct Fault {
    const char *name;
    bool unprivileged;
    // Prepares the fault in `dir`; returns the path to save to.
    std::function<fs::path(const fs::path &dir)> prepare;
    const char *reason; // the strerror text, or nullptr for a write error
};

void PrintTo(const Fault &f, std::ostream *os)
{
    *os << f.name;
}

class AtomicSaveFaultTest : public AtomicSaveTest, public ::testing::WithParamInterface<Fault> { };

TEST_P(AtomicSaveFaultTest, ReportsAndLeavesTheOldFileAlone)
{
    const Fault &fault = GetParam();
    // Runs with the original privileges and before the snapshot, so the files it creates count as
    // the old state.
    const fs::path target = fault.prepare(dir);
    std::map<fs::path, std::string> before;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (fs::is_regular_file(e.path()))
            before[e.path()] = Read(e.path());

    std::optional<std::string> error;
    {
        // The optional drops privileges only for the rows that ask for it, and its destructor
        // restores them at the end of this block, also when the assertion below returns early.
        std::optional<Unprivileged> user;
        if (fault.unprivileged) {
            user.emplace();
            // The fault must really hold for whoever runs the test.
            auto writable = [](const fs::path &p) {
                // Plain access() would check the real user, which is still root here; AT_EACCESS
                // checks the effective one.
                return ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0;
            };
            const bool folderLocked = !writable(target.parent_path());
            const bool fileLocked = fs::exists(target) && !writable(target);
            ASSERT_TRUE(folderLocked || fileLocked);
        }
        error = SaveAtomically(target, std::string(180, 'K'));
    }
    ::rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, SIG_DFL);

    const std::string expected = fault.reason
        ? "Cannot create file \"" + target.string() + "\". " + fault.reason + "."
        : "Stream write error.";
    EXPECT_EQ(error, expected);
    std::map<fs::path, std::string> after;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (fs::is_regular_file(e.path()))
            after[e.path()] = Read(e.path());
    EXPECT_EQ(after, before) << "a file changed, appeared or was left behind";
}

INSTANTIATE_TEST_SUITE_P(Faults, AtomicSaveFaultTest,
    ::testing::Values(Fault {"UnwritableFolder", true,
                          [](const fs::path &d) {
                              fs::create_directory(d / "locked");
                              Write(d / "locked" / "morse.txt", "old text");
                              // The file is writable by anyone, so only the folder, which takes no
                              // new entries, can make this save fail.
                              fs::permissions(d / "locked" / "morse.txt", fs::perms(0666));
                              fs::permissions(d / "locked", fs::perms(0555));
                              return d / "locked" / "morse.txt";
                          },
                          "Permission denied"},
        Fault {"ReadOnlyFile", true,
            [](const fs::path &d) {
                Write(d / "morse.txt", "old text");
                // The reverse case: the folder allows a rename over the file, so the refusal has
                // to come from the file's own mode.
                fs::permissions(d / "morse.txt", fs::perms(0444));
                return d / "morse.txt";
            },
            "Permission denied"},
        Fault {"MissingFolder", false, [](const fs::path &d) { return d / "none" / "morse.txt"; },
            "No such file or directory"},
        Fault {"TargetIsFolder", false,
            [](const fs::path &d) {
                fs::create_directory(d / "morse.txt");
                return d / "morse.txt";
            },
            "Is a directory"},
        Fault {"NameTooLong", false, [](const fs::path &d) { return d / std::string(300, 'n'); },
            "File name too long"},
        Fault {"WriteFailsPartWay", false,
            [](const fs::path &d) {
                // Written before the limit is lowered, as these 500 bytes would themselves exceed
                // it.
                Write(d / "morse.txt", std::string(500, 'o'));
                // By default SIGXFSZ ends the process; ignored, the write past byte 100 fails with
                // an error instead. The test saves 180 bytes, so the failure comes after part of
                // the text is written.
                std::signal(SIGXFSZ, SIG_IGN);
                ::rlimit small {100, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &small);
                return d / "morse.txt";
            },
            nullptr}),
    [](const ::testing::TestParamInfo<Fault> &p) { return std::string(p.param.name); });
