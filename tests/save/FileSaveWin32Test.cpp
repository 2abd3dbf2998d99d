// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileBytes.h"
#include "FileSave.h"
#include "SavePolicy.h"
#include "SystemFileSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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
// fails once a megabyte of the text is in (a disk pulled out, a network drive gone), or a full
// drive, which takes no new byte.
class FaultyFileSystem : public tesilka::SystemFileSystem {
public:
    FaultyFileSystem(const fs::path &path, bool noRoom)
        : SystemFileSystem(path)
        , noRoom_(noRoom)
    {
    }
    int reserve(std::uint64_t size) override
    {
        return noRoom_ ? ERROR_DISK_FULL : SystemFileSystem::reserve(size);
    }
    int writeAt(File file, std::uint64_t offset, std::string_view bytes, std::size_t &done) override
    {
        if (noRoom_ && file == File::Temporary) {
            done = 0;
            return ERROR_DISK_FULL;
        }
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
        const std::size_t names = linked ? 2 : 1;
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
            // A stop during a call that takes long returns at once, and the save's worker
            // removes the temporary when the call is over: on a busy machine, a moment later.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (Listing().size() != names && std::chrono::steady_clock::now() < deadline)
                ::Sleep(20);
            EXPECT_EQ(Listing().size(), names) << "a temporary was left behind";
        }
        fs::remove(other);
    }
}

// This process's user, as a SID string for a DACL.
std::wstring UserSid()
{
    HANDLE token = nullptr;
    std::vector<BYTE> user(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    DWORD size = 0;
    wchar_t *text = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"";
    if (::GetTokenInformation(
            token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size))
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &text);
    ::CloseHandle(token);
    const std::wstring sid = text ? text : L"";
    ::LocalFree(text);
    return sid;
}

// A file's DACL as the system reports it: its entries, in order, as SDDL.
std::string Dacl(const fs::path &file)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
            nullptr, nullptr, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return "unreadable";
    char *text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorA(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    std::string entries = text ? text : "unreadable";
    ::LocalFree(text);
    ::LocalFree(descriptor);
    // Only the entries: how a DACL came to be (its protected and inherited marks) may differ.
    return entries.substr(std::min(entries.find('('), entries.size()));
}

// Gives a file or folder the DACL `sddl`, protected from its folder's. (Wine's
// SetNamedSecurityInfoW does not give a file the DACL asked for.)
bool SetDacl(const fs::path &file, const std::wstring &sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const bool set = ::SetFileSecurityW(
        file.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, descriptor);
    ::LocalFree(descriptor);
    return set;
}

// The first name in `folder` that is none of `known`: the save's temporary.
fs::path Other(const fs::path &folder, const std::vector<fs::path> &known)
{
    for (const auto &entry : fs::directory_iterator(folder))
        if (std::find(known.begin(), known.end(), entry.path()) == known.end())
            return entry.path();
    return {};
}

namespace {

// This system's layer failing the first write; where `swapped`, another program has moved the
// new file away by then and put one of its own under the name.
class SwappingFileSystem : public tesilka::SystemFileSystem {
public:
    SwappingFileSystem(const fs::path &path, bool swapped)
        : SystemFileSystem(path)
        , path_(path)
        , swapped_(swapped)
    {
    }
    int writeAt(File, std::uint64_t, std::string_view, std::size_t &done) override
    {
        if (swapped_) {
            fs::rename(path_, path_.parent_path() / "moved.txt");
            Write(path_, "another program's");
        }
        done = 0;
        return ERROR_GEN_FAILURE;
    }

private:
    fs::path path_;
    bool swapped_;
};

} // namespace

// A failed save takes away the file it made, and only that: not another put under its name.
TEST_F(FileSaveWin32, OnlyTheFileTheSaveMadeIsRemoved)
{
    const fs::path target = folder / "morse.txt";
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "another file took its name" : "still its own");
        auto system = std::make_shared<SwappingFileSystem>(target, swapped);
        const auto failure = tesilka::SavePolicy::Run(system, "new", tesilka::StreamPatience, {});
        system.reset();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, static_cast<int>(ERROR_GEN_FAILURE));
        if (swapped) {
            EXPECT_EQ(Read(target), "another program's");
            EXPECT_EQ(Listing().size(), 2u);
        } else {
            EXPECT_TRUE(Listing().empty()) << "the new file or its temporary stayed";
        }
        fs::remove(target);
        fs::remove(folder / "moved.txt");
    }
}

// This system's layer, looking at the temporary while the save is held at its first byte, or
// refusing the replace after it has made the temporary one that Wine will not delete.
class WatchedFileSystem : public tesilka::SystemFileSystem {
public:
    WatchedFileSystem(const fs::path &path, std::vector<fs::path> known)
        : SystemFileSystem(path)
        , known_(std::move(known))
    {
    }
    int writeAt(File file, std::uint64_t offset, std::string_view bytes, std::size_t &done) override
    {
        if (file == File::Temporary && temporaryDacl.empty())
            temporaryDacl = Dacl(Other(known_.front().parent_path(), known_));
        return SystemFileSystem::writeAt(file, offset, bytes, done);
    }
    int replace() override
    {
        if (!refuseReplace)
            return SystemFileSystem::replace();
        // Only read: Windows lets no one delete it, Wine takes it as read-only and keeps it.
        const fs::path temporary = Other(known_.front().parent_path(), known_);
        lockedOut = SetDacl(temporary, L"D:P(A;;FR;;;" + UserSid() + L")")
            && !::DeleteFileW(temporary.c_str());
        return ERROR_ACCESS_DENIED;
    }
    std::string temporaryDacl; // as it was when the first byte went in
    bool refuseReplace = false;
    bool lockedOut = false; // the temporary could not be deleted as it was

private:
    std::vector<fs::path> known_;
};

// The new text is in a file that lets in only those the old file does, from its first byte to
// the end, whatever the folder gives new files (here: everyone may read them). Also where the old
// file's DACL does not let the saver delete it: the folder's right to delete what is in it still
// lets the save replace it. (Wine keeps only the owner's and everyone's rights, as a Unix mode:
// there the two rows are one, and a new file gets what the umask leaves.)
TEST_F(FileSaveWin32, TheNewTextHasTheOldFilesDaclFromItsFirstByte)
{
    const std::wstring me = UserSid();
    ASSERT_FALSE(me.empty());
    ASSERT_TRUE(SetDacl(folder, L"D:P(A;OICI;FA;;;" + me + L")(A;OI;FR;;;WD)"));
    const fs::path target = folder / "morse.txt";
    const fs::path usual = folder / "usual.txt";
    Write(usual, "what the folder gives a new file");
    const std::string text(300000, 'K');
    for (const wchar_t *rights : {L"FA", L"FRFW"}) {
        SCOPED_TRACE(fs::path(rights).string());
        Write(target, "old");
        ASSERT_TRUE(SetDacl(target, std::wstring(L"D:P(A;;") + rights + L";;;" + me + L")"));
        const std::string old = Dacl(target);
        if (old == Dacl(usual))
            GTEST_SKIP() << "a new file here gets no more than " << old
                         << " (under Wine: a umask that lets no one else read)";
        auto system = std::make_shared<WatchedFileSystem>(target, std::vector {target, usual});
        const auto failure = tesilka::SavePolicy::Run(system, text, tesilka::StreamPatience, {});
        ASSERT_FALSE(failure.has_value()) << tesilka::SystemErrorText(failure->code);
        EXPECT_EQ(system->temporaryDacl, old) << "the temporary";
        system.reset();
        EXPECT_EQ(Dacl(target), old) << "the saved file";
        EXPECT_TRUE(Read(target) == text);
        EXPECT_EQ(Listing().size(), 2u) << "something was left beside the file";
    }
}

// A refused replace falls back to writing in place; the temporary goes first, even where its
// DACL lets no one delete it and the folder does not let the saver delete what is in it.
TEST_F(FileSaveWin32, ATemporaryNoOneMayDeleteIsStillRemoved)
{
    const std::wstring me = UserSid();
    ASSERT_FALSE(me.empty());
    ASSERT_TRUE(SetDacl(folder, L"D:P(A;;0x1f01bf;;;" + me + L")(A;OIIO;FA;;;" + me + L")"));
    const fs::path target = folder / "morse.txt";
    Write(target, "old");
    auto system = std::make_shared<WatchedFileSystem>(target, std::vector {target});
    system->refuseReplace = true;
    const auto failure = tesilka::SavePolicy::Run(system, "new", tesilka::StreamPatience, {});
    ASSERT_FALSE(failure.has_value()) << tesilka::SystemErrorText(failure->code);
    EXPECT_TRUE(system->lockedOut) << "the temporary was not made undeletable";
    system.reset();
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Listing(), std::vector<fs::path> {target.filename()}) << "the temporary stayed";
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
