// Directory listing, making and removing directories and the current directory, with UTF-8 names.
#include <velto/winutf/direct.hpp>
#include <velto/winutf/directory.hpp>

#include <tests/support/import_patch.hpp>
#include <tests/winutf/handle_count.hpp>
#include <tests/winutf/temp_directory.hpp>

#include <velto/exception/exception.hpp>
#include <velto/system/system_error.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef VELTO_WINUTF_DLL
#error "VELTO_WINUTF_DLL names the library under test"
#endif

namespace {

namespace wu = velto::winutf;
using velto::system::error_code;
using velto::system::error_condition;
using velto::test::temp_directory;
using velto::test::utf8;

// Creates or truncates the file and fills it with size 'x' bytes. A failed ASSERT here returns
// only from this helper, not from the calling test.
void make_file(const std::wstring& path, std::size_t size)
{
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string bytes(size, 'x');
    DWORD written = 0;
    // A zero size skips WriteFile and leaves an empty file.
    if (size != 0)
        WriteFile(h, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(h);
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The platform opens some handles for good on first use (message texts of a first error, for one):
// taken before a handle count, so that the count sees only what listings keep.
void first_use_of_every_path(const std::string& dir)
{
    // A full listing to its end.
    for (const auto& e : wu::directory_iterator(dir))
        (void)e;
    error_code ec;
    // The failure path that reports through an error code.
    wu::directory_iterator missing(dir + "\\missing", ec);
    try {
        wu::directory_iterator thrown(dir + "\\missing");
    } catch (const velto::system::system_error& e) {
        (void)e.what();
    }
}

// name -> is a directory, from a range-for over the listing; a name seen twice fails.
std::map<std::string, bool> listing(const std::string& path)
{
    std::map<std::string, bool> seen;
    for (const wu::directory_entry& e : wu::directory_iterator(path))
        EXPECT_TRUE(seen.emplace(e.name(), e.is_directory()).second) << e.name();
    return seen;
}

TEST(DirectoryIterator, EntriesCarryNameTypeSizeAndTimes)
{
    const temp_directory dir(L"list");
    const std::wstring w = dir.wide() + L"\\";
    make_file(w + L"caf\xE9.txt", 5);
    // 70000 bytes is more than 16 bits can hold, so a size truncated to 16 bits would be caught.
    make_file(w + L"\xD83D\xDE00 emoji.bin", 70000);
    // A name of more than 100 characters, ending in non-ASCII units.
    make_file(w + std::wstring(100, L'n') + L"\xE9\x65E5\x672C", 0);
    ASSERT_TRUE(CreateDirectoryW((w + L"\x65E5\x672C").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((w + L"sub.d").c_str(), nullptr));

    // A known write time, checked to the tick.
    const HANDLE h = CreateFileW((w + L"caf\xE9.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::int64_t ticks = 132000000001234567LL; // 2019-04-15, odd 100 ns units
    // A FILETIME holds the low 32 bits of the tick count, then the high 32 bits.
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);

    struct expected {
        std::string name;
        bool directory;
        std::uint64_t size;
    };
    const expected want[] = {
        {"caf\xC3\xA9.txt", false, 5},
        {"\xF0\x9F\x98\x80 emoji.bin", false, 70000},
        {std::string(100, 'n') + "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC", false, 0},
        {"\xE6\x97\xA5\xE6\x9C\xAC", true, 0},
        {"sub.d", true, 0},
    };
    std::map<std::string, const wu::directory_entry*> got;
    std::vector<wu::directory_entry> entries;
    error_code ec(5, velto::system::system_category()); // cleared on success
    // An explicit loop with increment(ec) reports each step through ec instead of throwing. The
    // entries are copied out so they outlive the iterator.
    for (wu::directory_iterator it(dir.path(), ec), end; it != end; it.increment(ec)) {
        ASSERT_FALSE(ec);
        entries.push_back(*it);
        // The entry seen through the iterator and its copy must agree.
        EXPECT_EQ(it->name(), entries.back().name());
    }
    ASSERT_FALSE(ec);
    for (const auto& e : entries)
        got[e.name()] = &e;
    ASSERT_EQ(got.size(), std::size(want)) << "no \".\", no \"..\", nothing twice";
    for (const expected& x : want) {
        SCOPED_TRACE(x.name);
        ASSERT_EQ(got.count(x.name), 1u);
        const wu::directory_entry& e = *got[x.name];
        EXPECT_EQ(e.is_directory(), x.directory);
        EXPECT_EQ((e.attributes() & FILE_ATTRIBUTE_DIRECTORY) != 0, x.directory);
        // Size is compared only for files. Nothing is asserted about the size of a directory.
        if (!x.directory) {
            EXPECT_EQ(e.size(), x.size);
        }
        // The tick count must lie past the file clock's value for the Unix epoch, so a plausible
        // creation time was filled in.
        EXPECT_GT(e.creation_time().time_since_epoch().count(), wu::file_clock::unix_epoch);
    }
    const wu::directory_entry& cafe = *got["caf\xC3\xA9.txt"];
    // The write time set above must come back to the exact 100 ns tick.
    EXPECT_EQ(cafe.last_write_time().time_since_epoch().count(), ticks);
    struct _stat64 st;
    ASSERT_EQ(_wstat64((w + L"caf\xE9.txt").c_str(), &st), 0);
    // Converted to time_t, it must match the seconds the CRT reports for the same file.
    EXPECT_EQ(wu::file_clock::to_time_t(cafe.last_write_time()), st.st_mtime);
}

TEST(DirectoryIterator, PathForms)
{
    const temp_directory dir(L"forms");
    make_file(dir.wide() + L"\\a", 1);
    ASSERT_TRUE(CreateDirectoryW((dir.wide() + L"\\\xE9t\xE9").c_str(), nullptr));
    make_file(dir.wide() + L"\\\xE9t\xE9\\inner", 1);
    const std::map<std::string, bool> top{{"a", false}, {"\xC3\xA9t\xC3\xA9", true}};
    std::string forward = dir.path();
    for (char& c : forward)
        if (c == '\\')
            c = '/';
    EXPECT_EQ(listing(dir.path()), top);
    // A trailing backslash, forward slashes, and a ".." step must all list the same directory as
    // the plain path.
    EXPECT_EQ(listing(dir.path() + "\\"), top);
    EXPECT_EQ(listing(forward + "/"), top);
    EXPECT_EQ(listing(forward + "/\xC3\xA9t\xC3\xA9/../\xC3\xA9t\xC3\xA9"), (std::map<std::string, bool>{{"inner", false}}));

    const temp_directory empty(L"empty");
    error_code ec(5, velto::system::system_category());
    wu::directory_iterator it(empty.path(), ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(it, wu::directory_iterator()) << "an empty directory starts at the end";
}

TEST(DirectoryIterator, FailuresReportAndEndTheListing)
{
    const temp_directory dir(L"fail");
    make_file(dir.wide() + L"\\file", 1);
    // A directory whose name holds U+FFFD: the invalid name must not reach it.
    ASSERT_TRUE(CreateDirectoryW((dir.wide() + L"\\bad\xFFFD").c_str(), nullptr));
    make_file(dir.wide() + L"\\bad\xFFFD\\inside", 1);

    struct failure {
        const char* what;
        const char* pointer; // the path as passed; null for the null pointer case
        int condition;       // errno the code compares equal to; 0 for any failure
    };
    const std::string missing = dir.path() + "\\missing";
    const std::string file = dir.path() + "\\file";
    // If this name were converted with replacement, it would reach the existing "bad\xFFFD"
    // directory and list it successfully. EILSEQ shows the conversion refused the name.
    const std::string bad = dir.path() + "\\bad\xFF";
    const failure failures[] = {
        {"missing directory", missing.c_str(), ENOENT},
        {"a file", file.c_str(), 0},
        {"invalid UTF-8", bad.c_str(), EILSEQ},
        {"null", nullptr, EINVAL},
        {"empty", "", ENOENT},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.what);
        error_code ec;
        const wu::directory_iterator it(f.pointer, ec);
        EXPECT_TRUE(ec);
        if (f.condition != 0) {
            EXPECT_EQ(ec, error_condition(f.condition)) << ec.what();
        }
        // Every failed construction yields the end iterator.
        EXPECT_EQ(it, wu::directory_iterator());
        try {
            wu::directory_iterator thrown(f.pointer);
            ADD_FAILURE() << "no exception";
        } catch (const velto::system::system_error& e) {
            // The throwing form carries the same code as the reporting form, and its message names
            // directory_iterator.
            EXPECT_EQ(e.code(), ec);
            EXPECT_NE(std::string(e.what()).find("directory_iterator"), std::string::npos) << e.what();
            EXPECT_NE(dynamic_cast<const velto::exception*>(&e), nullptr) << "thrown through the wrapper";
        }
    }
    // The end iterator stays the end, without error.
    error_code ec(5, velto::system::system_category());
    wu::directory_iterator end;
    end.increment(ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(end, wu::directory_iterator());
}

TEST(DirectoryIterator, TenThousandEntries)
{
    // VELTO_WINUTF_DLL is a wide string naming the library module. The test skips itself when that
    // module is the debug variant.
    if (std::wcscmp(VELTO_WINUTF_DLL, L"velto_winutf_debug.dll") == 0)
        GTEST_SKIP() << "the listing is the same code in both variants, and Wine takes half a minute to make "
                        "10,000 entries: the release variant's run covers it";
    const temp_directory dir(L"many");
    std::map<std::string, bool> made;
    for (int i = 0; i < 10000; ++i) {
        wchar_t name[64];
        // Every seventh entry is a directory. The names cycle through three patterns, with non-BMP
        // text in one of them.
        const bool directory = i % 7 == 0;
        // The zero-padded index makes every name distinct, so listing() would catch any name seen
        // twice or missed.
        std::swprintf(name, 64, i % 3 == 0 ? L"\xE9l\xE9ment_%05d" : i % 3 == 1 ? L"\xD83D\xDE00_%05d" : L"plain_%05d", i);
        const std::wstring path = dir.wide() + L"\\" + name;
        if (directory)
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << i;
        else
            make_file(path, 0);
        made.emplace(utf8(name), directory);
    }
    EXPECT_EQ(listing(dir.path()), made);
}

TEST(DirectoryIterator, HandlesAreReleasedOnEveryPath)
{
    const temp_directory dir(L"handles");
    for (int i = 0; i < 20; ++i)
        make_file(dir.wide() + L"\\f" + std::to_wstring(i), 0);
    const std::string missing = dir.path() + "\\missing";
    // Handles the platform keeps open for good are taken first, so the count below sees only what
    // listings hold.
    first_use_of_every_path(dir.path());
    const long before = velto::test::process_handle_count();
    ASSERT_GT(before, 0);
    {
        const wu::directory_iterator open(dir.path());
        // One open listing adds exactly one handle, which proves the count can see a listing's
        // handle.
        EXPECT_EQ(velto::test::process_handle_count(), before + 1) << "the count sees a listing's handle";
    }
    // 1000 rounds spread over five ways of ending a listing. Any handle left behind on one path
    // would build up and show at the end.
    for (int i = 0; i < 1000; ++i) {
        switch (i % 5) {
        case 0: // to the end
            EXPECT_EQ(listing(dir.path()).size(), 20u);
            break;
        case 1: { // abandoned after one entry, with a copy that outlives the original
            wu::directory_iterator copy;
            {
                wu::directory_iterator it(dir.path());
                ++it;
                // The copy is taken after one step and outlives the iterator it came from. Its
                // entry must still be readable.
                copy = it;
            }
            EXPECT_FALSE(copy->name().empty());
            break;
        }
        case 2: { // error, reported
            error_code ec;
            wu::directory_iterator it(missing, ec);
            EXPECT_TRUE(ec);
            break;
        }
        case 3: // error, thrown
            EXPECT_THROW(wu::directory_iterator{missing}, velto::system::system_error);
            break;
        case 4: { // a loop left by break, its copies kept to the end of the loop
            for (const auto& e : wu::directory_iterator(dir.path()))
                if (e.name() == "f3")
                    break;
            break;
        }
        }
    }
    // After every path, the handle count is back where it started.
    EXPECT_EQ(velto::test::process_handle_count(), before);
}

TEST(DirectoryIterator, DirectoryEmptiedAndRemovedDuringTheListing)
{
    const temp_directory dir(L"vanish");
    const std::wstring gone = dir.wide() + L"\\gone";
    ASSERT_TRUE(CreateDirectoryW(gone.c_str(), nullptr));
    for (int i = 0; i < 300; ++i)
        make_file(gone + L"\\f" + std::to_wstring(i), 0);
    first_use_of_every_path(dir.path());
    const long before = velto::test::process_handle_count();
    {
        error_code ec;
        // The listing is opened and has a first entry before the directory's contents are removed.
        wu::directory_iterator it(dir.path() + "\\gone", ec), end;
        ASSERT_FALSE(ec);
        ASSERT_NE(it, end);
        // Whether the directory itself can go while it is listed is the platform's sharing rule.
        velto::test::remove_tree(gone);
        // Either the listing still hands out what it had read, or it ends, with or without an
        // error; it must end, and within what was there.
        int steps = 0;
        // The directory held 300 files, so more than 300 steps would mean the listing produced
        // entries that were never there.
        while (it != end && steps <= 300) {
            it.increment(ec);
            ++steps;
        }
        EXPECT_EQ(it, end);
        EXPECT_LE(steps, 300);
        if (ec) {
            EXPECT_FALSE(ec.message().empty()) << "an error says what it is";
        }
    }
    // Once the iterator is gone its handle is released, and the removal below can succeed.
    EXPECT_EQ(velto::test::process_handle_count(), before);
    RemoveDirectoryW(gone.c_str());
    EXPECT_FALSE(exists(gone)) << "the listing pins the directory no longer";
}

// Counts the fake's calls, to show the failing step calls FindNextFileW exactly once.
int find_next_calls;

// WINAPI: on i686 the fake must clean up the stack as the platform function does.
BOOL WINAPI failing_find_next(HANDLE, WIN32_FIND_DATAW*)
{
    ++find_next_calls;
    // The last error the iterator must pass on unchanged, since the test compares its code to this
    // value.
    SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
}

// A directory that goes away makes FindNextFileW fail with an error other than "no more files".
TEST(DirectoryIterator, AFailingNextStepIsReportedAndReleasesTheListing)
{
    const temp_directory dir(L"nextfail");
    for (int i = 0; i < 5; ++i)
        make_file(dir.wide() + L"\\f" + std::to_wstring(i), 0);
    first_use_of_every_path(dir.path());
    const long before = velto::test::process_handle_count();
    {
        // Past "." and ".." with the real call, then failing.
        wu::directory_iterator it(dir.path());
        // A second listing, advanced later with ++ to check the throwing form of the same failure.
        wu::directory_iterator thrown(dir.path());
        ASSERT_NE(it, wu::directory_iterator());
        // Both iterators were opened before the patch was made, so their first entries came from
        // the real call. The patch lives to the end of the block and covers both failing steps.
        const velto::test::import_patch patch(GetModuleHandleW(VELTO_WINUTF_DLL), "kernel32.dll", "FindNextFileW",
                                              &failing_find_next);
        // A copy taken before the failure. The count check below shows the listing is released
        // although this copy still lives.
        wu::directory_iterator copy = it;
        error_code ec;
        find_next_calls = 0;
        it.increment(ec);
        EXPECT_EQ(find_next_calls, 1);
        EXPECT_EQ(ec, error_code(ERROR_NETNAME_DELETED, velto::system::system_category()));
        EXPECT_EQ(it, wu::directory_iterator());
        // The one extra handle left belongs to thrown, which is still open.
        EXPECT_EQ(velto::test::process_handle_count(), before + 1) << "released although a copy lives";

        try {
            ++thrown;
            ADD_FAILURE() << "no exception";
        } catch (const velto::system::system_error& e) {
            EXPECT_EQ(e.code().value(), ERROR_NETNAME_DELETED);
            // The thrown message includes the directory path.
            EXPECT_NE(std::string(e.what()).find(dir.path()), std::string::npos) << e.what();
        }
        EXPECT_EQ(thrown, wu::directory_iterator());
    }
    EXPECT_EQ(velto::test::process_handle_count(), before);
}

TEST(Direct, MakeChangeToReadAndRemoveDirectories)
{
    const temp_directory dir(L"direct");
    const std::string name = dir.path() + "\\\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    const std::wstring wide = dir.wide() + L"\\\x65E5\x672C \xD83D\xDE00";
    ASSERT_EQ(wu::mkdir(name.c_str()), 0);
    EXPECT_TRUE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // A second mkdir on the same name fails with EEXIST.
    EXPECT_EQ(wu::mkdir(name.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);

    wchar_t original[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, original), 0u);
    ASSERT_EQ(wu::chdir(name.c_str()), 0);
    wchar_t now[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, now);
    EXPECT_EQ(std::wstring(now), wide);
    // Each UTF-16 unit of a MAX_PATH path needs at most three UTF-8 bytes, so this buffer fits any
    // such path.
    char buffer[MAX_PATH * 3];
    EXPECT_EQ(wu::getcwd(buffer, sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), name);
    EXPECT_EQ(wu::current_directory(), name);
    error_code ec(5, velto::system::system_category());
    EXPECT_EQ(wu::current_directory(ec), name);
    EXPECT_FALSE(ec);
    // Room for all but the terminator.
    EXPECT_EQ(wu::getcwd(buffer, name.size()), nullptr);
    EXPECT_EQ(errno, ERANGE);
    // One more byte makes room for the terminator, and the call succeeds.
    EXPECT_NE(wu::getcwd(buffer, name.size() + 1), nullptr);
    // A null buffer and a zero size are both refused with EINVAL.
    EXPECT_EQ(wu::getcwd(nullptr, 100), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(wu::getcwd(buffer, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // The old directory is restored before the directory is removed below.
    ASSERT_TRUE(SetCurrentDirectoryW(original));

    make_file(wide + L"\\inner", 1);
    // A directory that still holds a file is refused with ENOTEMPTY.
    EXPECT_EQ(wu::rmdir(name.c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    DeleteFileW((wide + L"\\inner").c_str());
    EXPECT_EQ(wu::rmdir(name.c_str()), 0);
    EXPECT_FALSE(exists(wide));
    // Removing or entering a directory that is gone gives ENOENT.
    EXPECT_EQ(wu::rmdir(name.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(wu::chdir(name.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Direct, BadNamesTouchNothing)
{
    const temp_directory dir(L"badname");
    // What a replacing conversion would reach.
    const std::wstring replaced = dir.wide() + L"\\x\xFFFD";
    ASSERT_TRUE(CreateDirectoryW(replaced.c_str(), nullptr));
    const std::string bad = dir.path() + "\\x\xFF";
    // A lead byte with nothing after it. With replacement, mkdir would create "y\xFFFD", which is
    // checked to be absent below.
    const std::string bad_new = dir.path() + "\\y\xC3";
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);

    struct call {
        const char* what;
        int (*function)(const char*);
    };
    const call calls[] = {{"mkdir", &wu::mkdir}, {"rmdir", &wu::rmdir}, {"chdir", &wu::chdir}};
    for (const call& c : calls) {
        SCOPED_TRACE(c.what);
        // errno is cleared first, so EILSEQ can only come from this call.
        errno = 0;
        EXPECT_EQ(c.function(bad.c_str()), -1);
        EXPECT_EQ(errno, EILSEQ);
        errno = 0;
        EXPECT_EQ(c.function(bad_new.c_str()), -1);
        EXPECT_EQ(errno, EILSEQ);
        // The null and empty names give EINVAL and ENOENT, the same as in the directory_iterator
        // failure table.
        EXPECT_EQ(c.function(nullptr), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(c.function(""), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    EXPECT_TRUE(exists(replaced)) << "rmdir left the U+FFFD directory alone";
    EXPECT_FALSE(exists(dir.wide() + L"\\y\xFFFD")) << "mkdir made nothing";
    wchar_t after[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::wstring(after), std::wstring(before)) << "chdir went nowhere";
}

} // namespace
