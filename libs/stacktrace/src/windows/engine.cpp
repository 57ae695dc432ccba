#include "engine.hpp"

#include "debug_info.hpp"

#include <initguid.h> // defines the engine's interface identifiers in this file

#include <windows.h>
#include <dbgeng.h>
#include <psapi.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velto::stacktrace::detail {

namespace {

// The engine addresses memory with 64-bit offsets: a 32-bit address is sign-extended (0x80000000
// and up become 0xFFFFFFFF80000000 and up); on x86_64 the offset is the address itself.
ULONG64 engine_offset(const void* address) noexcept
{
    return static_cast<ULONG64>(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(address)));
}

// The text length of a string that the engine reported with `reported` characters including its
// terminating zero, within a buffer of `capacity` characters.
std::size_t reported_length(ULONG reported, std::size_t capacity) noexcept
{
    return reported == 0 ? 0 : std::min<std::size_t>(reported - 1, capacity);
}

constexpr ULONG first_buffer = 256;

// The engine reports a text that did not fit with S_FALSE and its full size: only S_OK means the
// buffer holds all of it.
bool complete(HRESULT hr) noexcept
{
    return hr == S_OK;
}

// Replaces `module` by the image path of the module that contains `offset`, when the engine knows it.
void take_image_path(IDebugSymbols* engine, ULONG64 offset, std::string& module)
{
    ULONG64 base = 0;
    if (FAILED(engine->GetModuleByOffset(offset, 0, nullptr, &base)))
        return;
    char buffer[first_buffer];
    ULONG size = 0;
    if (complete(engine->GetModuleNames(DEBUG_ANY_ID, base, buffer, first_buffer, &size, nullptr, 0, nullptr,
                                        nullptr, 0, nullptr))) {
        if (size > 1)
            module.assign(buffer, reported_length(size, first_buffer));
        return;
    }
    if (size == 0)
        return;
    std::string path(size, '\0');
    const ULONG capacity = size;
    size = 0;
    if (complete(engine->GetModuleNames(DEBUG_ANY_ID, base, path.data(), capacity, &size, nullptr, 0, nullptr,
                                        nullptr, 0, nullptr))
        && size > 1)
        module.assign(path, 0, reported_length(size, capacity));
}

// The base of the loaded module whose image contains `address`, or 0 when there is none.
std::uintptr_t containing_module_base(const void* address)
{
    const HANDLE process = GetCurrentProcess();
    HMODULE fixed[1024];
    HMODULE* modules = fixed;
    DWORD capacity = sizeof fixed;
    DWORD needed = 0;
    std::vector<HMODULE> more;
    BOOL listed = K32EnumProcessModules(process, fixed, capacity, &needed);
    if ((!listed && GetLastError() == ERROR_INSUFFICIENT_BUFFER) || (listed && needed > capacity)) {
        more.resize(needed / sizeof(HMODULE));
        modules = more.data();
        capacity = static_cast<DWORD>(more.size() * sizeof(HMODULE));
        listed = K32EnumProcessModules(process, modules, capacity, &needed);
    }
    if (!listed)
        return 0;
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    const DWORD filled = std::min(needed, capacity) / sizeof(HMODULE);
    for (DWORD i = 0; i < filled; ++i) {
        MODULEINFO info{};
        if (!K32GetModuleInformation(process, modules[i], &info, sizeof info))
            continue;
        const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        if (target - base < info.SizeOfImage)
            return base;
    }
    return 0;
}

// "0x" and the address's offset in its module (or the address itself) in 8 upper-case hexadecimal
// digits. Offsets in a module always fit; on x86_64 an address outside every module may not, and
// then takes 16 digits rather than losing its upper half.
void append_offset(std::string& out, const void* address)
{
    static const char digits[] = "0123456789ABCDEF";
    const std::uint64_t value = reinterpret_cast<std::uintptr_t>(address) - containing_module_base(address);
    const int width = value > 0xFFFFFFFFu ? 16 : 8;
    out += "0x";
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
}

// Appends `value` in decimal.
void append_decimal(std::string& out, std::size_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

} // namespace

engine_holder::~engine_holder()
{
    if (symbols_ != nullptr)
        symbols_->Release();
}

IDebugSymbols* engine_holder::get() noexcept
{
    if (symbols_ != nullptr)
        return symbols_;
    IDebugClient* client = nullptr;
    if (FAILED(DebugCreate(IID_IDebugClient, reinterpret_cast<void**>(&client))) || client == nullptr)
        return nullptr;
    IDebugControl* control = nullptr;
    IDebugSymbols* symbols = nullptr;
    // Non-invasive and without suspending: the engine reads this process's modules and symbols while
    // every thread, the caller included, keeps running.
    if (SUCCEEDED(client->QueryInterface(IID_IDebugControl, reinterpret_cast<void**>(&control)))
        && SUCCEEDED(client->AttachProcess(0, GetCurrentProcessId(),
                                           DEBUG_ATTACH_NONINVASIVE | DEBUG_ATTACH_NONINVASIVE_NO_SUSPEND))
        && SUCCEEDED(control->WaitForEvent(0, INFINITE))
        && SUCCEEDED(client->QueryInterface(IID_IDebugSymbols, reinterpret_cast<void**>(&symbols))))
        symbols_ = symbols;
    if (control != nullptr)
        control->Release();
    client->Release();
    return symbols_;
}

namespace {

// The engine's own answers, read as the engine reports them.

std::string engine_name(IDebugSymbols* engine, const void* address, std::string* module)
{
    std::string name;
    if (engine == nullptr)
        return name;
    const ULONG64 offset = engine_offset(address);
    char buffer[first_buffer];
    ULONG size = 0;
    HRESULT hr = engine->GetNameByOffset(offset, buffer, first_buffer, &size, nullptr);
    if (complete(hr)) {
        name.assign(buffer, reported_length(size, first_buffer));
    } else if (size != 0) {
        // Too long for the first buffer: read it again into one of exactly the reported size.
        name.resize(size);
        const ULONG capacity = size;
        size = 0;
        hr = engine->GetNameByOffset(offset, name.data(), capacity, &size, nullptr);
        name.resize(reported_length(size, capacity));
    }
    if (!complete(hr))
        return std::string();

    const std::size_t bang = name.find('!');
    if (module != nullptr) {
        module->assign(name, 0, bang);
        if (!module->empty())
            take_image_path(engine, offset, *module);
    }
    if (bang == std::string::npos)
        name.clear();
    else
        name.erase(0, bang + 1);
    return name;
}

std::pair<std::string, std::size_t> engine_location(IDebugSymbols* engine, const void* address)
{
    std::pair<std::string, std::size_t> location(std::string(), 0);
    if (engine == nullptr)
        return location;
    const ULONG64 offset = engine_offset(address);
    ULONG line = 0;
    char buffer[first_buffer];
    ULONG size = 0;
    if (complete(engine->GetLineByOffset(offset, &line, buffer, first_buffer, &size, nullptr))) {
        location.first.assign(buffer, strnlen(buffer, first_buffer));
        location.second = line;
        return location;
    }
    if (size == 0)
        return location;
    std::string file(size, '\0');
    line = 0;
    if (!complete(engine->GetLineByOffset(offset, &line, file.data(), size, nullptr, nullptr)))
        return location;
    // The exactly sized buffer ends with the terminating zero, and engines may pad the size further.
    file.erase(file.find_last_not_of('\0') + 1);
    location.first = std::move(file);
    location.second = line;
    return location;
}

std::size_t engine_line(IDebugSymbols* engine, const void* address)
{
    if (engine == nullptr)
        return 0;
    ULONG line = 0;
    // No file buffer is given, so an engine may answer S_FALSE for the file name it could not
    // store; the line is valid either way.
    if (FAILED(engine->GetLineByOffset(engine_offset(address), &line, nullptr, 0, nullptr, nullptr)))
        return 0;
    return line;
}

bool known(const std::pair<std::string, std::size_t>& location) noexcept
{
    return !location.first.empty() && location.second != 0;
}

} // namespace

// The engine's answers win; the module's debug information fills in what it left unknown.

std::string symbol_name(IDebugSymbols* engine, const void* address)
{
    std::string name = engine_name(engine, address, nullptr);
    if (name.empty() && engine != nullptr)
        if (const auto found = describe_from_debug_info(address))
            name = found->function;
    return name;
}

std::pair<std::string, std::size_t> source_location(IDebugSymbols* engine, const void* address)
{
    std::pair<std::string, std::size_t> location = engine_location(engine, address);
    if (!known(location) && engine != nullptr)
        if (const auto found = describe_from_debug_info(address); found && found->line != 0)
            location = {found->file, found->line};
    return location;
}

std::size_t source_line(IDebugSymbols* engine, const void* address)
{
    std::size_t line = engine_line(engine, address);
    if (line == 0 && engine != nullptr)
        if (const auto found = describe_from_debug_info(address))
            line = found->line;
    return line;
}

void append_frame_text(std::string& out, IDebugSymbols* engine, const void* address)
{
    if (engine == nullptr)
        return;
    std::string module;
    const std::string name = engine_name(engine, address, &module);
    const std::pair<std::string, std::size_t> location = engine_location(engine, address);
    // Read in place from the kept answer: a trace resolved again copies no strings but into `out`.
    std::shared_ptr<const debug_info_answer> found;
    if (name.empty() || !known(location))
        found = describe_from_debug_info(address);
    const std::string* shown_name = &name;
    const std::string* file = &location.first;
    std::size_t line = location.second;
    const std::string* shown_module = &module;
    if (found != nullptr) {
        if (name.empty())
            shown_name = &found->function;
        if (!known(location) && found->line != 0) {
            file = &found->file;
            line = found->line;
        }
        if (module.empty())
            shown_module = &found->module;
    }
    if (!shown_name->empty())
        out += *shown_name;
    else
        append_offset(out, address);
    if (!file->empty() && line != 0) {
        out += " at ";
        out += *file;
        out += ':';
        append_decimal(out, line);
    } else if (!shown_module->empty()) {
        out += " in ";
        out += *shown_module;
    }
}

namespace {

// " 0# ": right-aligned in two columns up to 99; wider indices simply grow.
void append_index(std::string& out, std::size_t i)
{
    if (i < 10)
        out += ' ';
    append_decimal(out, i);
    out += "# ";
}

// The functions inlined at `address` and the frame's own, one line each after the first, or false
// when nothing is inlined there.
bool append_inlined_calls(std::string& out, const void* address)
{
    const std::vector<debug_info_answer> calls = describe_inlined_calls(address);
    if (calls.size() < 2)
        return false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i != 0)
            out += "    ";
        out += calls[i].function.empty() ? std::string("??") : calls[i].function;
        if (calls[i].line != 0) {
            out += " at ";
            out += calls[i].file;
            out += ':';
            append_decimal(out, calls[i].line);
        }
        // Inlined: no frame of its own.
        if (i + 1 != calls.size())
            out += " (inlined)";
        out += '\n';
    }
    return true;
}

} // namespace

namespace {

std::string numbered_lines(IDebugSymbols* engine, const frame* frames, std::size_t count, bool inlined_calls)
{
    std::string out;
    if (engine == nullptr)
        return out;
    out.reserve(64 * count);
    for (std::size_t i = 0; i < count; ++i) {
        append_index(out, i);
        if (!inlined_calls || !append_inlined_calls(out, frames[i].address())) {
            append_frame_text(out, engine, frames[i].address());
            out += '\n';
        }
    }
    return out;
}

} // namespace

std::string trace_text(IDebugSymbols* engine, const frame* frames, std::size_t count)
{
    return numbered_lines(engine, frames, count, false);
}

std::string trace_text_with_inlined_calls(IDebugSymbols* engine, const frame* frames, std::size_t count)
{
    return numbered_lines(engine, frames, count, true);
}

} // namespace velto::stacktrace::detail
