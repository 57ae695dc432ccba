#include <velto/winutf/cstdlib.hpp>

#include <velto/winutf/stackstring.hpp>

#include <cstdlib>
#include <memory>

#include <windows.h>

namespace velto::winutf {

namespace {

// getenv's results are reached through a TLS slot and freed on DLL_THREAD_DETACH rather than being
// thread_local objects: the GCC runtime may run a thread_local destructor after the thread's storage
// was freed when several threads end together.
const DWORD result_slot = TlsAlloc();

// The calling thread's result, made empty on its first use; null only when the slot is unusable.
narrow_stackstring* this_thread_result()
{
    if (result_slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* result = static_cast<narrow_stackstring*>(TlsGetValue(result_slot));
    if (result == nullptr) {
        auto made = std::make_unique<narrow_stackstring>();
        if (!TlsSetValue(result_slot, made.get()))
            return nullptr;
        result = made.release();
    }
    return result;
}

void free_this_thread_result() noexcept
{
    if (result_slot == TLS_OUT_OF_INDEXES)
        return;
    delete static_cast<narrow_stackstring*>(TlsGetValue(result_slot));
    TlsSetValue(result_slot, nullptr);
}

} // namespace

int system(const char* command)
{
    const wide_stackstring wide_command(command);
    return _wsystem(wide_command.get());
}

char* getenv(const char* key)
{
    // First, so that the slot calls cannot overwrite the last error a failed lookup leaves.
    narrow_stackstring* const result = this_thread_result();
    if (result == nullptr)
        return nullptr;
    const short_wide_stackstring name(key);

    wchar_t local[64];
    // A variable with an empty value also answers 0: only ERROR_ENVVAR_NOT_FOUND means it is missing,
    // so no earlier call's error may be left standing.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name.get(), local, 64);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return nullptr;
    const wchar_t* value = local;
    std::unique_ptr<wchar_t[]> heap;
    if (n >= 64) {
        // n is the size the value needs, terminator included.
        const DWORD needed = n;
        heap.reset(new wchar_t[needed + 1]);
        SetLastError(ERROR_SUCCESS);
        n = GetEnvironmentVariableW(name.get(), heap.get(), needed);
        // Changed in between: grown beyond what was offered, or removed.
        if (n >= needed || (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND))
            return nullptr;
        value = heap.get();
    }
    return result->convert(value, value + n);
}

int setenv(const char* key, const char* value, int overwrite)
{
    const short_wide_stackstring name(key);
    if (overwrite == 0) {
        wchar_t probe[2];
        SetLastError(ERROR_SUCCESS);
        if (GetEnvironmentVariableW(name.get(), probe, 2) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND)
            return 0;
    }
    const wide_stackstring wide_value(value);
    return SetEnvironmentVariableW(name.get(), wide_value.get()) ? 0 : -1;
}

int unsetenv(const char* key)
{
    const short_wide_stackstring name(key);
    return SetEnvironmentVariableW(name.get(), nullptr) ? 0 : -1;
}

int putenv(char* string)
{
    const char* equals = string;
    while (*equals != '\0' && *equals != '=')
        ++equals;
    if (*equals != '=')
        return -1;
    short_wide_stackstring name;
    name.convert(string, equals);
    const wide_stackstring value(equals + 1);
    return SetEnvironmentVariableW(name.get(), value.get()) ? 0 : -1;
}

} // namespace velto::winutf

// A thread's getenv result is freed when the thread ends; at unload or process exit the calling
// thread's goes too.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH)
        velto::winutf::free_this_thread_result();
    if (reason == DLL_PROCESS_DETACH && velto::winutf::result_slot != TLS_OUT_OF_INDEXES)
        TlsFree(velto::winutf::result_slot);
    return TRUE;
}
