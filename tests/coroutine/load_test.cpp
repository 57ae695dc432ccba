// The coroutine DLL binds to the context DLL at load time: without it, it does not load.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring widen(const char* s)
{
    // Each byte becomes one wide character without conversion, which suits ASCII file names such
    // as these DLL names.
    return std::wstring(s, s + std::char_traits<char>::length(s));
}

std::wstring exe_folder()
{
    wchar_t path[MAX_PATH];
    // A null module handle gives this executable's own path; n is its length, and the substring
    // keeps everything up to and including the last slash or backslash.
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// Runs test_load_library in `folder` (also its current directory, so that nothing is found in ours).
DWORD load_in(const std::wstring& folder, const std::wstring& dll)
{
    // Both paths are quoted so that spaces in the temporary folder's path do not split the command
    // line.
    std::wstring cmd = L"\"" + folder + L"test_load_library.exe\" \"" + folder + dll + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // A failed start returns 0xFFFFFFFF and an unreadable exit code leaves 0xFFFFFFFE, so neither
    // can pass for 0 or ERROR_MOD_NOT_FOUND.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
        return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0xFFFFFFFE;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST(coroutine_load, the_coroutine_dll_does_not_load_without_the_context_dll)
{
    const std::wstring from = exe_folder();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the folder name keeps concurrent runs apart; an existing folder is
    // accepted.
    const std::wstring folder = std::wstring(temp) + L"velto_coroutine_load_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);

    const std::wstring coroutine_dll = widen(VELTO_TEST_COROUTINE_DLL);
    const std::wstring context_dll = widen(VELTO_TEST_CONTEXT_DLL);
    std::vector<std::wstring> copied;
#if defined(_WIN64)
    const wchar_t* gcc_runtime = L"libgcc_s_seh-1.dll";
#else
    const wchar_t* gcc_runtime = L"libgcc_s_dw2-1.dll";
#endif
    // The context DLL is left out on purpose; only copies that succeeded are recorded so that
    // cleanup deletes just those.
    for (const wchar_t* name : {L"test_load_library.exe", L"libstdc++-6.dll", gcc_runtime, L"libwinpthread-1.dll",
                                coroutine_dll.c_str()}) {
        if (CopyFileW((from + name).c_str(), (folder + name).c_str(), FALSE))
            copied.push_back(folder + name);
    }

    // Without the context DLL the loader fails with ERROR_MOD_NOT_FOUND, which test_load_library
    // returns as its exit code.
    EXPECT_EQ(load_in(folder, coroutine_dll), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    ASSERT_TRUE(CopyFileW((from + context_dll).c_str(), (folder + context_dll).c_str(), FALSE));
    copied.push_back(folder + context_dll);
    EXPECT_EQ(load_in(folder, coroutine_dll), 0u) << "with the context DLL beside it";

    // Only the copied files are deleted, so RemoveDirectoryW succeeds only if nothing else was
    // left in the folder.
    for (const auto& f : copied)
        DeleteFileW(f.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
