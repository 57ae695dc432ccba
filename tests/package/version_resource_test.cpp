// Every velto DLL beside this program carries a version resource.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the executable's folder with its trailing separator. With no separator in the path, npos
// + 1 is 0 and the result is empty, so the search below looks in the current folder.
std::wstring program_folder()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1);
}

// Reads one string from the StringFileInfo table under that fixed code and returns "" when the key
// is missing or empty. Each wide character is narrowed one by one, which keeps ASCII text intact.
std::string query(const std::vector<char>& info, const wchar_t* key)
{
    void* value = nullptr;
    UINT len = 0;
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &len) || len == 0)
        return "";
    std::wstring w(static_cast<wchar_t*>(value));
    return std::string(w.begin(), w.end());
}

} // namespace

TEST(VersionResource, EveryDeliverableHasOne)
{
    std::wstring folder = program_folder();
    WIN32_FIND_DATAW found;
    // The ASSERT fails when no velto_*.dll sits beside the program.
    HANDLE h = FindFirstFileW((folder + L"velto_*.dll").c_str(), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int count = 0;
    do {
        std::wstring file = folder + found.cFileName;
        std::string name(found.cFileName, found.cFileName + wcslen(found.cFileName));
        SCOPED_TRACE(name);
        DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
        ASSERT_GT(size, 0u);
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));
        EXPECT_EQ(query(info, L"ProductName"), "velto");
        EXPECT_EQ(query(info, L"FileVersion"), VELTO_VERSION);
        // OriginalFilename must match the name found on disk.
        EXPECT_EQ(query(info, L"OriginalFilename"), name);
        EXPECT_FALSE(query(info, L"FileDescription").empty());
        ++count;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    EXPECT_GT(count, 0);
}
