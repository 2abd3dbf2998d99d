// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileBytes.h"
#include "FileSave.h"
#include "SavePolicy.h"
#include "SystemFileSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

using tesilka::SaveFailure;
using tesilka::SaveFile;
namespace fs = std::filesystem;

namespace {

// A fresh folder of its own for each test.
class FileSaveWin32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path()
            / ("tesilka-" + std::to_string(::GetCurrentProcessId()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        for (const auto &entry : fs::recursive_directory_iterator(folder))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(folder);
    }
    std::vector<fs::path> Listing() const
    {
        std::vector<fs::path> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
        return names;
    }
    void ExpectOpenFailure(const fs::path &target, DWORD code)
    {
        const auto failure = SaveFile(target, "new");
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->step, SaveFailure::Step::Open);
        EXPECT_EQ(failure->code, static_cast<int>(code)) << tesilka::SystemErrorText(failure->code);
    }

    fs::path folder;
};

TEST_F(FileSaveWin32, WritesTheBytesUnderAWideNameAndLeavesNoTemporary)
{
    // Not representable in the ANSI code page of a western system.
    const fs::path target = folder / L"cvičení ž č ř \u03c0.txt";
    ASSERT_FALSE(SaveFile(target, "ABCDE FGH\r\nIJ").has_value());
    EXPECT_EQ(Read(target), "ABCDE FGH\r\nIJ");
    ASSERT_FALSE(SaveFile(target, "").has_value());
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(Listing(), std::vector<fs::path> {target.filename()});
}

TEST_F(FileSaveWin32, ReplacesALongerFileKeepingItsAttributes)
{
    const fs::path target = folder / "morse.txt";
    Write(target, std::string(5000, 'X'));
    ASSERT_TRUE(
        ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_FALSE(SaveFile(target, "KMKMK").has_value());
    EXPECT_EQ(Read(target), "KMKMK");
    EXPECT_TRUE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Listing(), std::vector<fs::path> {target.filename()});
}

TEST_F(FileSaveWin32, AFileWithTwoNamesIsWrittenInPlaceSoBothSeeTheText)
{
    const fs::path target = folder / "morse.txt";
    const fs::path other = folder / "other.txt";
    Write(target, std::string(300, 'X'));
    ASSERT_TRUE(::CreateHardLinkW(other.c_str(), target.c_str(), nullptr));
    ASSERT_FALSE(SaveFile(target, "SHORT").has_value());
    EXPECT_EQ(Read(target), "SHORT");
    EXPECT_EQ(Read(other), "SHORT");
    ASSERT_FALSE(SaveFile(other, std::string(1000, 'L')).has_value());
    EXPECT_EQ(Read(target), std::string(1000, 'L'));
}

TEST_F(FileSaveWin32, AReadOnlyFileIsRefusedAndKept)
{
    const fs::path target = folder / "morse.txt";
    Write(target, "old");
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    ExpectOpenFailure(target, ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(target), "old");
}

TEST_F(FileSaveWin32, AFolderIsNoFile)
{
    fs::create_directory(folder / "morse.txt");
    ExpectOpenFailure(folder / "morse.txt", ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(folder / "morse.txt"));
}

TEST_F(FileSaveWin32, AMissingFolderIsReported)
{
    ExpectOpenFailure(folder / "missing" / "morse.txt", ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(Listing().empty());
}

TEST_F(FileSaveWin32, NamesWindowsRefuse)
{
    for (const wchar_t *name :
        {L"a<b.txt", L"a>b.txt", L"a|b.txt", L"a\"b.txt", L"a*b.txt", L"a?b.txt"}) {
        SCOPED_TRACE(fs::path(name).string());
        ExpectOpenFailure(folder / name, ERROR_INVALID_NAME);
    }
    EXPECT_TRUE(Listing().empty());
}

TEST_F(FileSaveWin32, AFileAnotherProgramHoldsWithoutSharingIsKept)
{
    const fs::path target = folder / "morse.txt";
    Write(target, "old");
    const HANDLE held = ::CreateFileW(
        target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ExpectOpenFailure(target, ERROR_SHARING_VIOLATION);
    ::CloseHandle(held);
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Listing(), std::vector<fs::path> {target.filename()});
    // Once it lets go, the save goes through.
    ASSERT_FALSE(SaveFile(target, "new").has_value());
    EXPECT_EQ(Read(target), "new");
}

namespace {

// This system's layer on a real file, with a fault where Wine cannot make one: a write that
// fails once a megabyte of the text is in (a disk pulled out, a network drive gone), or a drive
// that says it has less room than the text needs.
class FaultyFileSystem : public tesilka::SystemFileSystem {
public:
    FaultyFileSystem(const fs::path &path, bool noRoom)
        : SystemFileSystem(path)
        , noRoom_(noRoom)
    {
    }
    int room(std::uint64_t &bytes) override
    {
        const int answer = SystemFileSystem::room(bytes);
        if (noRoom_)
            bytes = 1000;
        return answer;
    }
    int writeAt(File file, std::uint64_t offset, std::string_view bytes, std::size_t &done) override
    {
        // Fails the new text's writes once a megabyte of it is in, not the undo's.
        if (!noRoom_ && !undoing && written >= (1 << 20)) {
            undoing = file == File::Target;
            done = 0;
            return ERROR_GEN_FAILURE;
        }
        const int answer = SystemFileSystem::writeAt(file, offset, bytes, done);
        if (!undoing)
            written += done;
        return answer;
    }
    bool undoing = false;
    std::size_t written = 0; // of the new text, before the fault

private:
    bool noRoom_;
};

} // namespace

// A write that fails part-way puts the old text back, and a drive without room for a text
// longer than the file is refused before a byte changes; replaced or written in place, nothing is
// left beside the file.
TEST_F(FileSaveWin32, AFaultKeepsTheOldFile)
{
    const fs::path target = folder / "morse.txt";
    const fs::path other = folder / "other.txt";
    const std::string old(3 << 20, 'o');
    for (const bool noRoom : {false, true}) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(noRoom ? "no room, " : "part-way, ")
                + (linked ? "in place" : "replaced"));
            Write(target, old);
            if (linked) {
                ASSERT_TRUE(::CreateHardLinkW(other.c_str(), target.c_str(), nullptr));
            }
            auto system = std::make_shared<FaultyFileSystem>(target, noRoom);
            const auto failure = tesilka::SavePolicy::Run(
                system, std::string(4 << 20, 'K'), tesilka::StreamPatience, {});
            // Part-way: the fault came after the save had changed something.
            EXPECT_EQ(system->written > 0, !noRoom) << system->written;
            system.reset(); // its handles closed, as the save's own caller has them
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->code, static_cast<int>(noRoom ? ERROR_DISK_FULL : ERROR_GEN_FAILURE))
                << tesilka::SystemErrorText(failure->code);
            EXPECT_TRUE(Read(target) == old) << "the old text was not kept";
            EXPECT_EQ(Listing().size(), linked ? 2u : 1u) << "something was left beside the file";
            fs::remove(other);
        }
    }
}

// A stop keeps the old file, whether it was to be replaced or written in place, and whatever
// the save had written by then.
TEST_F(FileSaveWin32, AStopKeepsTheOldFile)
{
    const fs::path target = folder / "morse.txt";
    const fs::path other = folder / "other.txt";
    const std::string old(3000, 'o');
    const std::string text(4 << 20, 'K');
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "replaced");
        Write(target, old);
        if (linked) {
            ASSERT_TRUE(::CreateHardLinkW(other.c_str(), target.c_str(), nullptr));
        }
        for (const int stopAt : {0, 1}) {
            int asked = 0;
            const auto failure = SaveFile(target, text, tesilka::StreamPatience,
                [&](std::size_t, std::size_t, bool stoppable) {
                    return !stoppable || asked++ < stopAt;
                });
            // Stopped, unless the whole text was in place before the stop came.
            if (failure) {
                EXPECT_EQ(*failure, (SaveFailure {SaveFailure::Step::Cancelled, 0}));
                EXPECT_TRUE(Read(target) == old) << "the old file changed";
            } else {
                EXPECT_GT(stopAt, 0);
                EXPECT_TRUE(Read(target) == text);
                Write(target, old);
            }
        }
        const std::size_t names = linked ? 2 : 1;
        EXPECT_EQ(Listing().size(), names) << "a temporary was left behind";
        fs::remove(other);
    }
}

// The server end of a named pipe, read by a thread of its own as a keyer program would.
struct PipeReader {
    const char *name;
    // Reads from the connected pipe; `saved` turns true once the save has returned.
    std::function<std::string(HANDLE pipe, const std::atomic<bool> &saved)> read;
    bool saves;
};

void PrintTo(const PipeReader &r, std::ostream *os)
{
    *os << r.name;
}

class FileSaveWin32Pipe : public ::testing::TestWithParam<PipeReader> { };

TEST_P(FileSaveWin32Pipe, NeitherFailsAtOnceNorFreezes)
{
    const PipeReader &c = GetParam();
    constexpr std::chrono::milliseconds Patience {500};
    const std::wstring name = L"\\\\.\\pipe\\tesilka-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << ::GetLastError();
    // More than the pipe holds, so that the save must wait on the reader.
    std::string text;
    for (int i = 0; text.size() < 256 * 1024; ++i)
        text += std::to_string(i) + ' ';
    std::atomic<bool> saved = false;
    std::string received;
    std::thread reader([&] {
        if (::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED)
            received = c.read(server, saved);
        ::CloseHandle(server);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto failure = SaveFile(name, text, Patience);
    const auto took = std::chrono::steady_clock::now() - start;
    saved = true;
    // A reader still waiting for a connection gets one, and then the end of it.
    const HANDLE late
        = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (late != INVALID_HANDLE_VALUE)
        ::CloseHandle(late);
    reader.join();

    EXPECT_LT(took, std::chrono::seconds(5));
    if (c.saves) {
        EXPECT_FALSE(failure.has_value()) << tesilka::SystemErrorText(failure->code);
        EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes came";
        EXPECT_GT(took, Patience) << "the reader must be slower than the patience to show it";
    } else {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->step, SaveFailure::Step::Write)
            << tesilka::SystemErrorText(failure->code);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, FileSaveWin32Pipe,
    ::testing::Values(PipeReader {"QuitsAfterOneByte",
                          [](HANDLE pipe, const std::atomic<bool> &) {
                              char byte = 0;
                              DWORD got = 0;
                              ::ReadFile(pipe, &byte, 1, &got, nullptr);
                              return std::string(got, byte);
                          },
                          false},
        // Lets go at last, so that a save blocked on it ends instead of hanging the test.
        PipeReader {"NeverReads",
            [](HANDLE, const std::atomic<bool> &saved) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!saved && std::chrono::steady_clock::now() < end)
                    ::Sleep(10);
                return std::string();
            },
            false},
        PipeReader {"ReadsSlowlyButSteadily",
            [](HANDLE pipe, const std::atomic<bool> &) {
                std::string all;
                char chunk[4096];
                DWORD got = 0;
                while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
                    all.append(chunk, got);
                    ::Sleep(20);
                }
                return all;
            },
            true}),
    [](const ::testing::TestParamInfo<PipeReader> &p) { return std::string(p.param.name); });

TEST(SystemErrorText, IsTheSystemsSentenceWithoutItsEnding)
{
    for (const DWORD code : {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION,
             ERROR_INVALID_NAME, ERROR_DISK_FULL}) {
        const std::string text = tesilka::SystemErrorText(static_cast<int>(code));
        SCOPED_TRACE(text);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(std::string(" .\r\n").find(text.back()), std::string::npos);
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    EXPECT_NE(tesilka::SystemErrorText(ERROR_ACCESS_DENIED),
        tesilka::SystemErrorText(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(tesilka::SystemErrorText(0x2000ffff), "Unknown error 536936447");
}

} // namespace
