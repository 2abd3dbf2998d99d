// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileBytes.h"
#include "FileSave.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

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
