// The console buffers on a real console handle: the wide console calls behind the UTF-8 streams.
#ifndef VELTO_LIBS_WINUTF_SRC_WINDOWS_CONSOLE_HPP
#define VELTO_LIBS_WINUTF_SRC_WINDOWS_CONSOLE_HPP

#include <velto/winutf/console_buffer.hpp>

#include <windows.h>

namespace velto::winutf::detail {

// True for a handle of an interactive console; files, pipes, null and the invalid-handle value fail
// GetConsoleMode.
bool is_console(HANDLE handle);

class console_output_buffer final : public console_output_buffer_base {
public:
    explicit console_output_buffer(HANDLE handle) : console_handle(handle) {}

private:
    bool write_wide(const wchar_t* data, std::size_t count, std::size_t& written) override;

    HANDLE console_handle;
};

class console_input_buffer final : public console_input_buffer_base {
public:
    explicit console_input_buffer(HANDLE handle) : console_handle(handle) {}

private:
    bool read_wide(wchar_t* data, std::size_t size, std::size_t& got) override;

    HANDLE console_handle;
};

} // namespace velto::winutf::detail

#endif // VELTO_LIBS_WINUTF_SRC_WINDOWS_CONSOLE_HPP
