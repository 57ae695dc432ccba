// Names beyond MAX_PATH: every function that takes a file name hands the run-time the extended-length
// form of a long absolute name, and a deep tree with non-ASCII names works end to end.
#include <velto/winutf/cstdio.hpp>
#include <velto/winutf/direct.hpp>
#include <velto/winutf/directory.hpp>
#include <velto/winutf/fstream.hpp>

#include <tests/support/import_patch.hpp>
#include <tests/winutf/temp_directory.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef VELTO_WINUTF_DLL
#error "VELTO_WINUTF_DLL names the library under test"
#endif

namespace {

namespace wu = velto::winutf;
using velto::test::import_patch;
using velto::test::temp_directory;
using velto::test::utf8;

// The names the library passed to the patched run-time functions, in order.
std::vector<std::wstring> seen;

HMODULE library()
{
    // The patches target this module's imports, so only the library's calls are redirected.
    return GetModuleHandleW(VELTO_WINUTF_DLL);
}

// A segment of 40 characters (72 UTF-8 bytes), some of them outside the BMP.
std::wstring segment(int i)
{
    return L"s\xE9gment_\x65E5\x672C_\xD83D\xDE00_" + std::to_wstring(i) + L"_" + std::wstring(20, L'x');
}

TEST(LongPaths, TheRunTimeGetsTheExtendedLengthForm)
{
    std::wstring tail;
    for (int i = 0; i < 8; ++i)
        tail += segment(i) + L"\\";
    // Written with '/' and with "." and ".." segments, which the extended form would take literally.
    const std::wstring written = L"C:/top/./" + tail + L"skip/../f\xE9.txt";
    // The expected form: the "./" and "skip/../" segments resolved, every separator a backslash,
    // and the extended-length prefix in front.
    std::wstring normal = L"\\\\?\\C:\\top\\" + tail + L"f\xE9.txt";
    for (wchar_t& c : normal)
        if (c == L'/')
            c = L'\\';
    const std::string name = utf8(written);
    ASSERT_GT(written.size(), 300u);

    // Each fake records the names it gets and fails, so nothing is created or changed on disk.
    struct fakes {
        static FILE* wfopen(const wchar_t* n, const wchar_t*) { return seen.push_back(n), nullptr; }
        static FILE* wfreopen(const wchar_t* n, const wchar_t*, FILE*) { return seen.push_back(n), nullptr; }
        static int one(const wchar_t* n) { return seen.push_back(n), -1; }
        static int two(const wchar_t* a, const wchar_t* b) { return seen.push_back(a), seen.push_back(b), -1; }
        static int stat(const wchar_t* n, struct _stat64*) { return seen.push_back(n), -1; }
    };
    const import_patch patches[] = {
        {library(), "msvcrt.dll", "_wfopen", &fakes::wfopen},   {library(), "msvcrt.dll", "_wfreopen", &fakes::wfreopen},
        {library(), "msvcrt.dll", "_wremove", &fakes::one},     {library(), "msvcrt.dll", "_wrename", &fakes::two},
        {library(), "msvcrt.dll", "_wstat64", &fakes::stat},    {library(), "msvcrt.dll", "_wmkdir", &fakes::one},
        {library(), "msvcrt.dll", "_wrmdir", &fakes::one},      {library(), "msvcrt.dll", "_wchdir", &fakes::one},
    };
    seen.clear();
    wu::fopen(name.c_str(), "r");
    wu::freopen(name.c_str(), "r", stdin);
    wu::remove(name.c_str());
    wu::rename(name.c_str(), name.c_str());
    struct _stat64 st;
    wu::stat(name.c_str(), &st);
    wu::mkdir(name.c_str());
    wu::rmdir(name.c_str());
    wu::chdir(name.c_str());
    // Nine names for eight calls, because rename passes both of its names.
    ASSERT_EQ(seen.size(), 9u);
    for (const std::wstring& s : seen)
        EXPECT_EQ(s, normal);
    // The streams convert names through this function, so they get the same extended form.
    EXPECT_EQ(wu::detail::wide_file_name(name.c_str()), normal) << "the streams' name";

    // UNC names keep their server and share after the UNC form of the prefix.
    EXPECT_EQ(wu::detail::wide_file_name(utf8(L"//server/share/" + tail + L"f").c_str()),
              L"\\\\?\\UNC\\server\\share\\" + tail + L"f");

    // Left as they are: short names, relative ones of any length, names in extended or device form.
    const std::wstring unchanged[] = {
        L"C:/top/./x/../short.txt",
        tail + L"relative.txt",
        L"\\\\?\\C:\\" + tail + L"already",
        L"\\\\.\\" + tail + L"device",
    };
    for (const std::wstring& w : unchanged) {
        seen.clear();
        // Each unchanged name must reach the run-time exactly as it was written.
        wu::remove(utf8(w).c_str());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], w);
    }
}

std::wstring pattern;

// WINAPI: on i686 the fake must clean up the stack as the platform function does.
HANDLE WINAPI refused_find_first(const wchar_t* name, FINDEX_INFO_LEVELS, void*, FINDEX_SEARCH_OPS, void*, DWORD)
{
    // Records the search pattern and refuses it, so the iterator's error path is taken and nothing
    // is listed.
    pattern = name;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

TEST(LongPaths, DirectoryListingOfALongName)
{
    std::wstring tail;
    for (int i = 0; i < 8; ++i)
        tail += segment(i) + L"/";
    const import_patch patch(library(), "kernel32.dll", "FindFirstFileExW", &refused_find_first);
    velto::system::error_code ec;
    wu::directory_iterator it(utf8(L"D:/" + tail + L".."), ec);
    EXPECT_TRUE(ec);
    // The name ends in "s7/..", which drops segment 7: the substring removes segment(7), its '/'
    // and the '/' before it, leaving "s0/.../s6" before "\*" is added.
    std::wstring expected = L"\\\\?\\D:\\" + tail.substr(0, tail.size() - segment(7).size() - 2) + L"\\*";
    for (wchar_t& c : expected)
        if (c == L'/')
            c = L'\\';
    EXPECT_EQ(pattern, expected);
}

TEST(LongPaths, DeepTreeWithNonAsciiNamesEndToEnd)
{
    const temp_directory root(L"deep");
    std::string deep = root.path();
    std::vector<std::string> levels;
    for (int i = 0; i < 8; ++i) {
        deep += "\\" + utf8(segment(i));
        // Every level must succeed, because each later one is created inside it.
        ASSERT_EQ(wu::mkdir(deep.c_str()), 0) << deep.size() << " bytes: errno " << errno;
        levels.push_back(deep);
    }
    // Each level adds at least 41 bytes, so the deepest names pass MAX_PATH.
    ASSERT_GT(utf8(root.wide()).size() + 8 * 41, 300u);
    // A '/' separator and a "." segment, which the extended form must not take literally.
    const std::string file = deep + "/./f\xC3\xA9.txt";
    std::FILE* f = wu::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr) << errno;
    std::fputs("deep", f);
    std::fclose(f);
    struct _stat64 st;
    ASSERT_EQ(wu::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);

    // levels[3] followed by ".." and segment 3 names levels[3] again, so the file moves up into
    // level 3.
    const std::string moved = levels[3] + "\\..\\" + utf8(segment(3)) + "\\\xF0\x9F\x98\x80 moved.txt";
    ASSERT_EQ(wu::rename(file.c_str(), moved.c_str()), 0);
    {
        wu::ofstream out(moved, std::ios::app);
        ASSERT_TRUE(out.is_open());
        out << "er";
    }
    wu::ifstream in(moved);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "deeper");
    in.close();

    std::vector<std::string> names;
    // Level 3 now holds the level-4 directory and the moved file.
    for (const auto& e : wu::directory_iterator(levels[3]))
        names.push_back(e.name() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{utf8(segment(4)) + "/", "\xF0\x9F\x98\x80 moved.txt"}));

    EXPECT_EQ(wu::remove(moved.c_str()), 0);
    // Innermost first, since a directory must be empty before rmdir removes it.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        EXPECT_EQ(wu::rmdir(level->c_str()), 0) << *level;
    // Confirms that the outermost level is gone.
    EXPECT_EQ(GetFileAttributesW((root.wide() + L"\\" + segment(0)).c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
