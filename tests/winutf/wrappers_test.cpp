// File and process wrappers: UTF-8 names reach the wide run-time functions as the expected UTF-16.
#include <velto/winutf/cstdio.hpp>
#include <velto/winutf/cstdlib.hpp>

#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifndef VELTO_WINUTF_DLL
#error "VELTO_WINUTF_DLL names the library under test"
#endif

namespace {

namespace wu = velto::winutf;

// Asks first for the byte count with no output buffer, then converts into a string of exactly that
// many bytes; an empty input gives n = 0 and an empty string.
std::string utf8(const std::wstring& w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Checks through the wide run-time directly, so what a test finds is the name as UTF-16 and not
// what the wrappers under test would report.
bool exists(const std::wstring& path)
{
    struct _stat64 st;
    return _wstat64(path.c_str(), &st) == 0;
}

// A fresh directory per test (tests run in parallel processes), emptied and removed afterwards.
class Wrappers : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps parallel test processes apart; tests within one process share this
        // name, so an existing directory is accepted below.
        wdir_ = std::wstring(temp) + L"velto_winutf_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(wdir_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        dir_ = utf8(wdir_);
    }

    void TearDown() override
    {
        // Deletes each entry as a file (the "." and ".." entries fail and are passed over), then
        // removes the directory, which succeeds only once it is empty.
        WIN32_FIND_DATAW found;
        const HANDLE h = FindFirstFileW((wdir_ + L"*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((wdir_ + found.cFileName).c_str());
            while (FindNextFileW(h, &found));
            FindClose(h);
        }
        RemoveDirectoryW(wdir_.c_str());
    }

    std::string dir_;   // UTF-8, ends with a backslash
    std::wstring wdir_; // the same in UTF-16
};

TEST_F(Wrappers, FopenCreatesTheFileUnderItsUtf16Name)
{
    // The UTF-8 bytes of U+00E9 (two bytes) and U+1F600 (four bytes); the latter becomes the
    // surrogate pair D83D DE00 in UTF-16 below.
    const std::string name = dir_ + "caf\xC3\xA9 \xF0\x9F\x98\x80.txt";
    std::FILE* f = wu::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("hello", f);
    std::fclose(f);

    f = _wfopen((wdir_ + L"caf\xE9 \xD83D\xDE00.txt").c_str(), L"r");
    ASSERT_NE(f, nullptr) << "the wide run-time sees the file under U+00E9 and U+1F600";
    char text[16] = {};
    std::fgets(text, sizeof text, f);
    std::fclose(f);
    EXPECT_STREQ(text, "hello");

    f = wu::fopen(name.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The wrapper leaves errno as the run-time set it, so a missing file reads as ENOENT.
    EXPECT_EQ(wu::fopen((dir_ + "missing").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Wrappers, InvalidByteInANameBecomesU_FFFD)
{
    // The literal is split so that the escape \xFF does not swallow the b; 0xFF never occurs in
    // UTF-8 and must arrive as U+FFFD.
    std::FILE* f = wu::fopen((dir_ + "a\xFF" "b.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(exists(wdir_ + L"a\xFFFD" L"b.txt"));
}

TEST_F(Wrappers, FreopenRenameRemove)
{
    const std::string first = dir_ + "first.txt";
    const std::string second = dir_ + "\xC3\xA9t\xC3\xA9.txt";
    std::FILE* f = wu::fopen(first.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // freopen closes first.txt and reuses the stream for the second name; first.txt stays behind,
    // empty, until it is removed at the end.
    f = wu::freopen(second.c_str(), "w", f);
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_TRUE(exists(wdir_ + L"\xE9t\xE9.txt"));

    const std::string renamed = dir_ + "\xF0\x9F\x98\x80.txt";
    EXPECT_EQ(wu::rename(second.c_str(), renamed.c_str()), 0);
    EXPECT_FALSE(exists(wdir_ + L"\xE9t\xE9.txt"));
    EXPECT_TRUE(exists(wdir_ + L"\xD83D\xDE00.txt"));
    // The source name is gone after the first rename, so the same call now fails with ENOENT.
    EXPECT_NE(wu::rename(second.c_str(), renamed.c_str()), 0);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(wu::remove(renamed.c_str()), 0);
    EXPECT_FALSE(exists(wdir_ + L"\xD83D\xDE00.txt"));
    EXPECT_EQ(wu::remove(renamed.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(wu::remove(first.c_str()), 0);
}

TEST_F(Wrappers, StatRefusesARecordOfAnotherSize)
{
    const std::string name = dir_ + "\xC3\xA9.txt";
    std::FILE* f = wu::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("12345", f);
    std::fclose(f);

    struct _stat64 st64;
    std::memset(&st64, 0xAB, sizeof st64);
    errno = 0;
    // The third argument is the caller's record size: 56 is accepted with _stat64 and 48 with
    // _stat64i32. A mismatch returns EINVAL (22) and writes nothing, which the 0xAB fill shows.
    EXPECT_EQ(wu::detail::stat(name.c_str(), &st64, 48), 22);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&st64)[0], 0xAB) << "the record is not touched";
    EXPECT_EQ(wu::detail::stat(name.c_str(), &st64, 56), 0);
    EXPECT_EQ(st64.st_size, 5);

    struct _stat64i32 st32;
    errno = 0;
    EXPECT_EQ(wu::detail::stat(name.c_str(), &st32, 56), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(wu::detail::stat(name.c_str(), &st32, 48), 0);
    EXPECT_EQ(st32.st_size, 5);

    EXPECT_EQ(wu::stat(name.c_str(), &st64), 0);
    EXPECT_EQ(wu::stat((dir_ + "missing").c_str(), &st32), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Wrappers, SixtyFourBitPositions)
{
    std::FILE* f = wu::fopen((dir_ + "pos.bin").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    // 5 × 2^30 + 3 = 5368709123, past 2^32 = 4294967296. After stepping back 3 bytes the position
    // must be exactly 5368709120.
    const std::int64_t beyond = (std::int64_t{5} << 30) + 3; // beyond 32 bits
    EXPECT_EQ(wu::fseek(f, beyond, SEEK_SET), 0);
    EXPECT_EQ(static_cast<std::int64_t>(wu::ftell(f)), beyond);
    EXPECT_EQ(wu::detail::fseek(f, -3, SEEK_CUR), 0);
    const std::streampos pos = wu::detail::ftell(f);
    EXPECT_EQ(static_cast<std::int64_t>(pos), std::int64_t{5} << 30);
    std::fclose(f);
}

TEST(WrappersLongNames, ArgumentsBeyondTheInObjectBufferArePassedWhole)
{
    // The fake is a captureless lambda turned into a function pointer by unary +, so what it sees
    // is kept in statics rather than captures.
    static std::wstring seen_name, seen_mode;
    static bool name_null;
    auto fake_wfopen = +[](const wchar_t* name, const wchar_t* mode) -> std::FILE* {
        name_null = name == nullptr;
        seen_name = name ? name : L"";
        seen_mode = mode ? mode : L"";
        return nullptr;
    };
    // While patch lives, calls the library makes to _wfopen in msvcrt.dll reach fake_wfopen, which
    // records its arguments.
    velto::test::import_patch patch(GetModuleHandleW(VELTO_WINUTF_DLL), "msvcrt.dll", "_wfopen", fake_wfopen);

    std::string name;
    std::wstring expected;
    // Positions 0, 10, …, 90 add é (one UTF-16 unit), the other 90 add "ab" (two units): 10 + 180
    // = 190 units, 191 with the z. The c padding then brings it to 300.
    for (int i = 0; i < 100; ++i) {
        name += i % 10 == 0 ? "\xC3\xA9" : "ab";
        expected += i % 10 == 0 ? L"\xE9" : L"ab";
    }
    name += "z";
    expected += L"z";
    ASSERT_GT(expected.size(), 190u);
    name += std::string(300 - expected.size(), 'c');
    expected += std::wstring(300 - expected.size(), L'c');
    // The mode has 16 characters, so it too exceeds the in-object buffer.
    EXPECT_EQ(wu::fopen(name.c_str(), "r+b, ccs=UTF-8xx"), nullptr);
    EXPECT_FALSE(name_null);
    EXPECT_EQ(seen_name, expected);
    EXPECT_EQ(seen_name.size(), 300u);
    EXPECT_EQ(seen_mode, L"r+b, ccs=UTF-8xx") << "a 16-character mode goes to the heap";

    // No name is converted here: the fake must receive null, not an empty string.
    EXPECT_EQ(wu::fopen(nullptr, "r"), nullptr);
    EXPECT_TRUE(name_null) << "a null name is passed on as null";
}

TEST(WrappersLongNames, RemoveOfA300CharacterName)
{
    static std::wstring seen;
    auto fake_wremove = +[](const wchar_t* name) -> int {
        seen = name;
        return 0;
    };
    velto::test::import_patch patch(GetModuleHandleW(VELTO_WINUTF_DLL), "msvcrt.dll", "_wremove", fake_wremove);
    // 300 single-byte characters, each mapping to one UTF-16 unit.
    const std::string name(300, 'n');
    EXPECT_EQ(wu::remove(name.c_str()), 0);
    EXPECT_EQ(seen, std::wstring(300, L'n'));
}

TEST_F(Wrappers, SystemRunsAUtf8Command)
{
    // With a null command, system reports whether a command processor is available.
    EXPECT_NE(wu::system(nullptr), 0) << "a command processor exists";
    // cmd's redirection creates the file under the UTF-8 name, converted to UTF-16 on the way.
    const std::string command = "echo x> \"" + dir_ + "sys_\xC3\xA9.txt\"";
    EXPECT_EQ(wu::system(command.c_str()), 0);
    EXPECT_TRUE(exists(wdir_ + L"sys_\xE9.txt"));
    // The command's exit code comes back as the result of system.
    EXPECT_EQ(wu::system("exit 7"), 7);
}

} // namespace
