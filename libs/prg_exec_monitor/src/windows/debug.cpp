#include <velto/prg_exec_monitor/debug.hpp>

#include "debugger_presence.hpp"
#include "seh_guard.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace velto {

namespace detail {

BOOL(WINAPI* is_debugger_present)() = nullptr;

} // namespace detail

namespace debug {

namespace {

// The platform functions this file uses through pointers, looked up once when the library is loaded
// (before any caller can run, so they need no guard); one that is missing stays null.
struct platform_functions {
    LONG(WINAPI* reg_open_key)(HKEY, LPCSTR, PHKEY) = nullptr;
    LONG(WINAPI* reg_query_value_ex)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) = nullptr;
    LONG(WINAPI* reg_close_key)(HKEY) = nullptr;

    platform_functions()
    {
        HMODULE kernel32 = module("kernel32");
        HMODULE advapi32 = module("advapi32");
        find(detail::is_debugger_present, kernel32, "IsDebuggerPresent");
        find(reg_open_key, advapi32, "RegOpenKeyA");
        find(reg_query_value_ex, advapi32, "RegQueryValueExA");
        find(reg_close_key, advapi32, "RegCloseKey");
    }

    static HMODULE module(const char* name)
    {
        HMODULE m = GetModuleHandleA(name);
        return m != nullptr ? m : LoadLibraryA(name);
    }

    template <class F>
    static void find(F& f, HMODULE module, const char* name)
    {
        if (module != nullptr)
            f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

const platform_functions functions;

constexpr std::size_t command_size = 200;
using command_buffer = char[command_size];

// The registered just-in-time debugger's command line, terminated within the buffer.
bool read_debugger_value(command_buffer& value)
{
    HKEY key = nullptr;
    if (functions.reg_open_key == nullptr ||
        functions.reg_open_key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug",
                               &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = command_size;
    LONG queried = functions.reg_query_value_ex
                       ? functions.reg_query_value_ex(key, "Debugger", nullptr, &type,
                                                      reinterpret_cast<BYTE*>(value), &size)
                       : ERROR_PROC_NOT_FOUND;
    bool closed = functions.reg_close_key != nullptr && functions.reg_close_key(key) == ERROR_SUCCESS;
    if (!closed || queried != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // A string value need not be stored with its terminator.
    if (size == 0 || value[size - 1] != '\0') {
        if (size >= command_size)
            return false;
        value[size] = '\0';
    }
    return true;
}

// The command line is used as a printf format with two long arguments: it may hold at most two
// conversions, each an integer one (d, i, u, x, X or o) with flags, a digit width and precision and
// an h, hh or l length, besides "%%". Anything else would read arguments that are not there.
bool is_safe_format(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        if (*++p == '%')
            continue;
        while (*p != '\0' && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p == 'h')
            p += p[1] == 'h' ? 2 : 1;
        else if (*p == 'l')
            ++p;
        if (*p == '\0' || !std::strchr("diuxXo", *p) || ++conversions > 2)
            return false;
    }
    return true;
}

// The command line to start the debugger with: the registry value with the process identifier and
// the event handle put in. False when there is none, it is refused, or it would not fit.
bool debugger_command(command_buffer& command, HANDLE event)
{
    command_buffer format;
    if (!read_debugger_value(format) || !is_safe_format(format))
        return false;
    int length = std::snprintf(command, command_size, format, static_cast<long>(GetCurrentProcessId()),
                               static_cast<long>(HandleToLong(event)));
    // A cut command line could start another program than the one registered.
    return length >= 0 && static_cast<std::size_t>(length) < command_size;
}

// Starts the debugger and waits until it signals the event (true) or exits without doing so (false).
bool start_debugger(command_buffer& command, HANDLE event)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // Handles are inherited: the debugger receives the event by its handle value.
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    // The event comes first: a debugger that signals and exits at once counts as attached.
    HANDLE waits[2] = {event, process.hProcess};
    DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseHandle(process.hProcess);
    return woken == WAIT_OBJECT_0;
}

void raise_breakpoint(void*)
{
    DebugBreak();
}

detail::seh_decision ask_system(void*, EXCEPTION_POINTERS& exception)
{
    // The system's own verdict on an unhandled exception: execute the handler when the user declined
    // to debug, continue the search when a debugger has been attached meanwhile.
    return static_cast<detail::seh_decision>(UnhandledExceptionFilter(&exception));
}

detail::seh_decision take(void*, EXCEPTION_POINTERS&)
{
    return detail::seh_decision::take;
}

void breakpoint_for_the_system(void* declined)
{
    if (!detail::seh_guarded_call(&raise_breakpoint, &ask_system, nullptr))
        *static_cast<bool*>(declined) = true;
}

} // namespace

bool under_debugger()
{
    return detail::debugger_present();
}

void debugger_break()
{
    if (!under_debugger()) {
        bool declined = false;
        detail::seh_guarded_call(&breakpoint_for_the_system, &take, &declined);
        if (declined)
            return;
    }
    DebugBreak();
}

bool attach_debugger(bool break_or_continue)
{
    if (under_debugger())
        return false;
    // sizeof rather than the 12 bytes of the 32-bit structure: the natural size on x86_64 too.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    HANDLE event = CreateEventA(&attributes, TRUE, FALSE, nullptr);
    if (event == nullptr)
        return false;
    command_buffer command;
    bool attached = debugger_command(command, event) && start_debugger(command, event);
    CloseHandle(event);
    if (attached && break_or_continue)
        debugger_break();
    return attached;
}

std::string set_debugger(unit_test::const_string, function<void(dbg_startup_info const&)>)
{
    return std::string();
}

void detect_memory_leaks(bool, unit_test::const_string) {}

void break_memory_alloc(long) {}

} // namespace debug

} // namespace velto
