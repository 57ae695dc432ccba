// Listing a directory of 10,000 entries (names with U+00E9, emoji and ASCII; one in seven a
// directory): directory_iterator against the FindFirstFileW / FindNextFileW loop a program would write
// by hand (the baseline), and against the same loop on FindFirstFileExW with the options the iterator
// uses. Each row reads every entry's name and attributes.
//
// One listing takes milliseconds and the file system's caches make rounds drift, so the rows run in
// interleaved rounds (one listing each per round); a row reports its median time and the median and
// range of its per-round ratio to the baseline.
#include <velto/winutf/directory.hpp>

#include <bench/harness.hpp>
#include <tests/winutf/temp_directory.hpp>

#include <windows.h>

#include <algorithm>
#include <chrono>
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    constexpr int rounds = 31;
    std::vector<std::vector<double>> ms(std::size(rows));
    std::vector<std::vector<double>> ratios(std::size(rows));
    for (int round = -2; round < rounds; ++round) { // two rounds to warm the caches
        std::vector<double> this_round;
        for (const row& r : rows) {
            const auto t0 = std::chrono::steady_clock::now();
            const std::size_t n = r.list();
            this_round.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (n != 10000)
                std::printf("(%s listed %u entries)\n", r.name, static_cast<unsigned>(n));
        }
        if (round < 0)
            continue;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            ms[i].push_back(this_round[i]);
            ratios[i].push_back(this_round[i] / this_round[0]);
        }
    }
    bench::keep(sink);

    std::printf("Listing 10,000 entries, %d interleaved rounds (median time; median ratio to the baseline "
                "[lowest, highest])\n",
                rounds);
    for (std::size_t i = 0; i < std::size(rows); ++i)
        std::printf("  %-40s %9.3f ms  %5.2fx [%.2f, %.2f]\n", rows[i].name, median(ms[i]), median(ratios[i]),
                    *std::min_element(ratios[i].begin(), ratios[i].end()),
                    *std::max_element(ratios[i].begin(), ratios[i].end()));
    remove_tree(dir);
}
