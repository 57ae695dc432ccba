// Test support: a fresh directory per test under the temporary folder (tests run in parallel
// processes), removed with everything in it afterwards, long paths included. Works through the wide
// API only, so it does not depend on the code under test.
#ifndef VELTO_TESTS_WINUTF_TEMP_DIRECTORY_HPP
#define VELTO_TESTS_WINUTF_TEMP_DIRECTORY_HPP

#include <windows.h>

#include <string>

namespace velto::test {

inline std::string utf8(const std::wstring& w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Removes path (extended-length form) and everything below it.
inline void remove_tree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

class temp_directory {
public:
    explicit temp_directory(const wchar_t* tag)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int serial = 0;
        wide_ = std::wstring(temp) + L"velto_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_"
                + std::to_wstring(++serial);
        remove_tree(L"\\\\?\\" + wide_);
        CreateDirectoryW(wide_.c_str(), nullptr);
        path_ = utf8(wide_);
    }
    temp_directory(const temp_directory&) = delete;
    temp_directory& operator=(const temp_directory&) = delete;
    ~temp_directory() { remove_tree(L"\\\\?\\" + wide_); }

    // Without a trailing separator.
    const std::string& path() const { return path_; }
    const std::wstring& wide() const { return wide_; }

private:
    std::wstring wide_;
    std::string path_;
};

} // namespace velto::test

#endif // VELTO_TESTS_WINUTF_TEMP_DIRECTORY_HPP
