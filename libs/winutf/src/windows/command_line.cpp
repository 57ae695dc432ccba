#include <velto/winutf/command_line.hpp>

#include <velto/winutf/utf.hpp>

#include <cstring>
#include <cwchar>
#include <memory>

#include <windows.h>

namespace velto::winutf {

namespace {

struct local_free {
    void operator()(wchar_t** p) const noexcept { LocalFree(p); }
};

// CommandLineToArgvW, from shell32 loaded for the call: importing it would load shell32 and what it
// needs into every process that uses this library, most of which never ask for their arguments.
wchar_t** split_command_line(int& count)
{
    const HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr)
        return nullptr;
    using split_function = wchar_t** (WINAPI*)(const wchar_t*, int*);
    const auto split = reinterpret_cast<split_function>(
        reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
    wchar_t** const wide = split != nullptr ? split(GetCommandLineW(), &count) : nullptr;
    // The result is a LocalAlloc block, independent of the module.
    const DWORD error = GetLastError();
    FreeLibrary(shell);
    SetLastError(error);
    return wide;
}

} // namespace

command_line::command_line() : argc_(0), argv_(nullptr)
{
    int count = 0;
    const std::unique_ptr<wchar_t*[], local_free> wide(split_command_line(count));
    if (!wide) {
        argv_ = new char*[1]{nullptr};
        return;
    }
    // Three bytes per UTF-16 unit hold any argument's UTF-8 form.
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += 3 * std::wcslen(wide[i]) + 1;
    const std::size_t pointers = static_cast<std::size_t>(count) + 1;
    argv_ = new char*[pointers + (bytes + sizeof(char*) - 1) / sizeof(char*)];
    char* text = reinterpret_cast<char*>(argv_ + pointers);
    for (int i = 0; i < count; ++i) {
        const std::size_t length = std::wcslen(wide[i]);
        argv_[i] = detail::convert_to_buffer(text, 3 * length + 1, wide[i], wide[i] + length);
        // An argument holds no NUL: the command line it came from is NUL-terminated.
        text += std::strlen(text) + 1;
    }
    argv_[count] = nullptr;
    argc_ = count;
}

command_line::~command_line()
{
    delete[] argv_;
}

} // namespace velto::winutf
