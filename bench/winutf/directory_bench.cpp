// Listing a directory of 10,000 entries (names with U+00E9, emoji and ASCII; one in seven a
// directory): directory_iterator against the FindFirstFileW / FindNextFileW loop a program would write
// by hand (the baseline), and against the same loop on FindFirstFileExW with the options the iterator
// uses. Each row reads every entry's name and attributes.
//
// One listing takes milliseconds and the file system's caches make rounds drift: the harness's
// interleaved rounds give each row the same share of both.
#include <velto/winutf/directory.hpp>

#include <bench/harness.hpp>
#include <tests/winutf/temp_directory.hpp>

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

using velto::test::remove_tree;
using velto::test::utf8;

// The hand-written loop over a listing begun with `found`: reads every entry's name and attributes
// into `sink`, skips "." and "..", closes the listing and returns the number of entries.
std::size_t count_entries(HANDLE h, WIN32_FIND_DATAW& found, std::size_t& sink)
{
    std::size_t n = 0;
    do {
        if (found.cFileName[0] == L'.' && (found.cFileName[1] == L'\0' || found.cFileName[1] == L'.'))
            continue;
        sink += std::wcslen(found.cFileName) + (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        ++n;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return n;
}

struct row {
    const char* name;
    std::function<std::size_t()> list; // returns the number of entries, which every row must agree on
};

} // namespace

int main()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"velto_bench_listing_" + std::to_wstring(GetCurrentProcessId());
    remove_tree(dir);
    CreateDirectoryW(dir.c_str(), nullptr);
    std::printf("making 10,000 entries...\n");
    for (int i = 0; i < 10000; ++i) {
        wchar_t name[64];
        std::swprintf(name, 64, i % 3 == 0 ? L"\xE9l\xE9ment_%05d" : i % 3 == 1 ? L"\xD83D\xDE00_%05d" : L"plain_%05d", i);
        const std::wstring path = dir + L"\\" + name;
        if (i % 7 == 0) {
            CreateDirectoryW(path.c_str(), nullptr);
        } else {
            const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            CloseHandle(h);
        }
    }
    const std::string path = utf8(dir);
    const std::wstring pattern = dir + L"\\*";

    // What each row reads of an entry, kept so that no row can skip it.
    std::size_t sink = 0;
    const row rows[] = {
        {"FindFirstFileW / FindNextFileW",
         [&] {
             WIN32_FIND_DATAW found;
             const HANDLE h = FindFirstFileW(pattern.c_str(), &found);
             return count_entries(h, found, sink);
         }},
        {"FindFirstFileExW (basic, large fetch)",
         [&] {
             WIN32_FIND_DATAW found;
             const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                               nullptr, FIND_FIRST_EX_LARGE_FETCH);
             return count_entries(h, found, sink);
         }},
        {"directory_iterator (UTF-8 names)",
         [&] {
             std::size_t n = 0;
             for (const velto::winutf::directory_entry& e : velto::winutf::directory_iterator(path)) {
                 sink += e.name().size() + e.is_directory();
                 ++n;
             }
             return n;
         }},
    };

    bench::table listing("listing 10,000 entries (ns per listing)");
    for (const row& r : rows)
        listing.add(r.name, [&r] {
            const std::size_t n = r.list();
            if (n != 10000)
                std::printf("(%s listed %u entries)\n", r.name, static_cast<unsigned>(n));
        });
    listing.print();
    bench::keep(sink);
    remove_tree(dir);
}
