#include "debug_info.hpp"

#include "module_epoch.hpp"

#include <windows.h>

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

namespace velto::stacktrace::detail {

namespace {

// One loaded module as libbacktrace reads it. Its debug information gives addresses as linked, so
// `shift` (linked base less loaded base) moves a loaded address there.
struct module_entry {
    std::wstring path;
    std::string path_utf8;          // the name libbacktrace opens; it keeps the pointer
    backtrace_state* state = nullptr;  // never freed: libbacktrace has no way to
    std::uintptr_t shift = 0;
    bool confirmed = false;         // `path` was read again in module epoch `confirmed_epoch`
    std::uint32_t confirmed_epoch = 0;
};

// Guards the table and every libbacktrace call: a state reads its module on first use.
SRWLOCK table_lock = SRWLOCK_INIT;

class table_guard {
public:
    table_guard() noexcept { AcquireSRWLockExclusive(&table_lock); }
    table_guard(const table_guard&) = delete;
    table_guard& operator=(const table_guard&) = delete;
    ~table_guard() { ReleaseSRWLockExclusive(&table_lock); }
};

// Keyed by loaded base; an entry whose path no longer matches belongs to a module since unloaded.
std::map<std::uintptr_t, module_entry>& modules()
{
    static std::map<std::uintptr_t, module_entry> table;
    return table;
}

// The answers given so far, by address, all from one module epoch; null for an address in no module.
struct answer_table {
    bool valid = false;
    std::uint32_t epoch = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<const debug_info_answer>> answers;
};

answer_table& answers()
{
    static answer_table table;
    return table;
}

// Addresses are many only in programs that resolve traces of ever new call paths; past this many
// the table starts again rather than growing without end.
constexpr std::size_t most_answers = 1 << 16;

// Resolution reports no errors: a module without debug information simply answers with nothing.
void ignore_error(void*, const char*, int) {}

std::wstring module_path(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Truncated; paths are limited to 32767 characters.
        if (path.size() > 32767)
            return std::wstring();
        path.resize(path.size() * 2);
    }
}

std::string to_utf8(const std::wstring& text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(length > 0 ? length : 0, '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr,
                            nullptr);
    return utf8;
}

bool read_at(HANDLE file, std::uint32_t offset, void* out, DWORD size)
{
    OVERLAPPED at{};
    at.Offset = offset;
    DWORD read = 0;
    return ReadFile(file, out, size, &read, &at) && read == size;
}

// The base the image was linked for, from its file: the loaded header may hold the loaded base.
bool linked_base(const std::wstring& path, std::uintptr_t& base)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};  // the larger form; a 32-bit header is read from its start
    bool found = read_at(file, 0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE
                 && read_at(file, static_cast<std::uint32_t>(dos.e_lfanew), &nt, sizeof nt)
                 && nt.Signature == IMAGE_NT_SIGNATURE;
    CloseHandle(file);
    if (found && nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        base = static_cast<std::uintptr_t>(nt.OptionalHeader.ImageBase);
    } else if (found && nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_NT_HEADERS32 nt32;
        std::memcpy(&nt32, &nt, sizeof nt32);
        base = nt32.OptionalHeader.ImageBase;
    } else {
        found = false;
    }
    return found;
}

// The entry of the module loaded at `base` from `path`, made on first need. Call under the lock.
module_entry& entry_for(std::uintptr_t base, const std::wstring& path)
{
    auto& table = modules();
    auto it = table.find(base);
    if (it != table.end() && it->second.path == path)
        return it->second;
    module_entry fresh;
    fresh.path = path;
    fresh.path_utf8 = to_utf8(path);
    std::uintptr_t linked = 0;
    const bool readable = linked_base(path, linked);
    fresh.shift = linked - base;
    module_entry& entry = table.insert_or_assign(base, std::move(fresh)).first->second;
    // Made from the string in its final place, which libbacktrace goes on using.
    if (readable)
        entry.state = backtrace_create_state(entry.path_utf8.c_str(), 0, ignore_error, nullptr);
    return entry;
}

// For code inlined at the address libbacktrace reports the innermost function first and the
// function that the frame really belongs to last, with the line of the inlined call in it: that
// last report is the frame's.
int take_location(void* data, std::uintptr_t, const char* file, int line, const char* function)
{
    auto& answer = *static_cast<debug_info_answer*>(data);
    if (file != nullptr && line > 0) {
        answer.file = file;
        answer.line = static_cast<std::size_t>(line);
    }
    if (function != nullptr)
        answer.function = function;
    return 0;
}

void take_symbol(void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t)
{
    if (name != nullptr)
        static_cast<debug_info_answer*>(data)->function = name;
}

// Every report, innermost first.
int take_each_location(void* data, std::uintptr_t, const char* file, int line, const char* function)
{
    debug_info_answer answer;
    if (file != nullptr && line > 0) {
        answer.file = file;
        answer.line = static_cast<std::size_t>(line);
    }
    if (function != nullptr)
        answer.function = function;
    static_cast<std::vector<debug_info_answer>*>(data)->push_back(std::move(answer));
    return 0;
}

// The readable form of a C++ symbol name; other names are kept as they are.
void demangle(std::string& name)
{
    if (name.compare(0, 2, "_Z") != 0)
        return;
    int status = 0;
    if (char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status)) {
        name = readable;
        std::free(readable);
    }
}

} // namespace

namespace {

// The module containing `address` (its handle is its base), by the loader's own look-up, which
// stays in the process; the module listing of K32EnumProcessModules costs a round trip to the
// system per module under Wine.
HMODULE module_containing(const void* address) noexcept
{
    HMODULE module = nullptr;
    // A null address would name the executable: the loader takes it for "the calling process's own".
    if (address == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

// The entry of `module`, its path read again unless it was read in this module epoch. The path is
// read outside the table's lock, since reading it takes the loader's. Null when the module's path
// cannot be read.
module_entry* confirmed_entry(HMODULE module, bool following, std::uint32_t epoch)
{
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    {
        const table_guard guard;
        const auto it = modules().find(base);
        if (following && it != modules().end() && it->second.confirmed && it->second.confirmed_epoch == epoch)
            return &it->second;
    }
    const std::wstring path = module_path(module);
    if (path.empty())
        return nullptr;
    const table_guard guard;
    module_entry& entry = entry_for(base, path);
    entry.confirmed = following;
    entry.confirmed_epoch = epoch;
    return &entry;
}

// libbacktrace's answers about `address` in the module of `entry`: each report of the functions
// whose code lies there to `take`, and the symbol table's name of the frame's function (in full,
// where DWARF may give a function of an unnamed namespace, say, its bare name) to `symbol`; the
// module's path to `module`. Nothing more when the module has no debug information. Entries stay in
// the table for the life of the process, but another thread may renew one: read it under the lock.
void look_up(const module_entry& entry, const void* address, backtrace_full_callback take, void* data,
             std::string& symbol, std::string& module)
{
    const table_guard guard;
    module = entry.path_utf8;
    if (entry.state == nullptr)
        return;
    // A frame's address is where its call returns to. The call lies just before it, and a call
    // that never returns may be the last instruction of its function.
    const std::uintptr_t pc = reinterpret_cast<std::uintptr_t>(address) - 1 + entry.shift;
    backtrace_pcinfo(entry.state, pc, take, ignore_error, data);
    debug_info_answer named;
    backtrace_syminfo(entry.state, pc, take_symbol, ignore_error, &named);
    symbol = std::move(named.function);
}

std::shared_ptr<const debug_info_answer> describe(const void* address, bool following, std::uint32_t epoch)
{
    const HMODULE module = module_containing(address);
    if (module == nullptr)
        return nullptr;
    auto answer = std::make_shared<debug_info_answer>();
    const module_entry* entry = confirmed_entry(module, following, epoch);
    if (entry == nullptr)
        return answer;
    std::string symbol;
    look_up(*entry, address, take_location, answer.get(), symbol, answer->module);
    if (!symbol.empty())
        answer->function = std::move(symbol);
    demangle(answer->function);
    return answer;
}

} // namespace

std::shared_ptr<const debug_info_answer> describe_from_debug_info(const void* address)
{
    std::uint32_t epoch = 0;
    const bool following = module_epoch(epoch);
    const auto key = reinterpret_cast<std::uintptr_t>(address);
    if (following) {
        const table_guard guard;
        answer_table& table = answers();
        if (!table.valid || table.epoch != epoch || table.answers.size() >= most_answers) {
            table.answers.clear();
            table.epoch = epoch;
            table.valid = true;
        }
        const auto it = table.answers.find(key);
        if (it != table.answers.end())
            return it->second;
    }
    std::shared_ptr<const debug_info_answer> answer = describe(address, following, epoch);
    if (following) {
        const table_guard guard;
        answer_table& table = answers();
        // Kept only while the epoch it was found in lasts.
        if (table.valid && table.epoch == epoch)
            table.answers.emplace(key, answer);
    }
    return answer;
}

std::vector<debug_info_answer> describe_inlined_calls(const void* address)
{
    std::vector<debug_info_answer> calls;
    const HMODULE module = module_containing(address);
    std::uint32_t epoch = 0;
    const bool following = module_epoch(epoch);
    const module_entry* entry = module == nullptr ? nullptr : confirmed_entry(module, following, epoch);
    if (entry == nullptr)
        return calls;
    std::string symbol;
    std::string path;
    look_up(*entry, address, take_each_location, &calls, symbol, path);
    // The frame's own function is the last one reported.
    if (!calls.empty() && !symbol.empty())
        calls.back().function = std::move(symbol);
    for (debug_info_answer& call : calls) {
        demangle(call.function);
        call.module = path;
    }
    return calls;
}

} // namespace velto::stacktrace::detail
