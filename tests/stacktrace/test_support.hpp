// Helpers shared by the stack-trace tests.
#ifndef VELTO_TESTS_STACKTRACE_TEST_SUPPORT_HPP
#define VELTO_TESTS_STACKTRACE_TEST_SUPPORT_HPP

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The same test sources run against the release and the debug builds of a library; the suite
// names carry the variant (empty or Debug) so that both sets register under distinct names.
#define VELTO_TEST_CAT2(a, b) a##b
#define VELTO_TEST_CAT(a, b) VELTO_TEST_CAT2(a, b)
#define SUITE(name) VELTO_TEST_CAT(name, VELTO_TEST_VARIANT)

namespace velto::test {

// The module whose image contains `address`, or null.
inline HMODULE module_of(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

inline std::uint64_t as_offset(const void* address)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
}

inline const void* as_address(std::uintptr_t value)
{
    return reinterpret_cast<const void*>(value);
}

// How a frame without a name prints its offset: "0x" and 8 upper-case hexadecimal digits, or 16
// when the value needs more than 32 bits.
inline std::string offset_hex(std::uint64_t value)
{
    const int width = value > 0xFFFFFFFFu ? 16 : 8;
    std::string text = "0x";
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
        text += "0123456789ABCDEF"[(value >> shift) & 0xF];
    return text;
}

// The path of the module's image in UTF-8, as traces print it.
inline std::string module_path(HMODULE module)
{
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH * 2);
    const int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

inline std::string exe_path()
{
    return module_path(nullptr);
}

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace velto::test

#endif // VELTO_TESTS_STACKTRACE_TEST_SUPPORT_HPP
