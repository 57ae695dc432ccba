#include "console.hpp"

namespace velto::winutf::detail {

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// The buffers never ask for more than their fixed arrays hold (2048 and 1024 units), so the counts
// fit a DWORD.
bool console_output_buffer::write_wide(const wchar_t* data, std::size_t count, std::size_t& written)
{
    DWORD done = 0;
    const BOOL ok = WriteConsoleW(console_handle, data, static_cast<DWORD>(count), &done, nullptr);
    written = done;
    return ok != 0;
}

bool console_input_buffer::read_wide(wchar_t* data, std::size_t size, std::size_t& got)
{
    DWORD done = 0;
    const BOOL ok = ReadConsoleW(console_handle, data, static_cast<DWORD>(size), &done, nullptr);
    got = done;
    return ok != 0;
}

} // namespace velto::winutf::detail
