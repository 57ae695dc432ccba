// The engines are built on the C form of the interfaces: a table of function pointers per
// interface, with every call that resolution does not use answering E_NOTIMPL. (That catch-all
// relies on the caller cleaning the stack, as on x86_64, where the tests run.)
#define CINTERFACE
#define DEBUG_NO_IMPLEMENTATION // its helper classes exist only in the C++ form of the interfaces
#define TEST_STACKTRACE_ENGINE_BUILD
#include "engine_standin.hpp"

#include <initguid.h>

#include <dbgeng.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace standin {

namespace {

// The file name and line number that GetLineByOffset reports for one offset.
struct line_info {
    std::string file;
    unsigned long line;
};

// Keyed by base in script::modules; GetModuleByOffset matches offsets from base up to, but not
// including, base + size.
struct module_info {
    std::uint64_t size;
    std::string image_path;
};

struct script {
    // The creation step named here returns a failure code instead of succeeding.
    creation_step failing = creation_step::none;
    std::map<std::uint64_t, std::string> names;
    std::map<std::uint64_t, line_info> lines;
    std::map<std::uint64_t, module_info> modules; // by base
    // The offset whose name and line look-ups wait for company; it takes effect only while gated
    // is set.
    std::uint64_t gate = 0;
    bool gated = false;
    std::vector<std::string> calls;
    // created counts every engine debug_create made; alive drops when an engine's last reference
    // is released.
    int created = 0;
    int alive = 0;
    // in_flight counts the name and line look-ups currently inside a lookup_scope; most_in_flight
    // is its peak.
    int in_flight = 0;
    int most_in_flight = 0;
};

std::mutex lock;
// Signalled each time a look-up starts, to wake a gated look-up that is waiting for a second one.
std::condition_variable changed;
script state;

void log(std::string call)
{
    std::lock_guard<std::mutex> guard(lock);
    state.calls.push_back(std::move(call));
}

// Reads the step under the lock, so a test may change it while engines run on other threads.
bool failing(creation_step step)
{
    std::lock_guard<std::mutex> guard(lock);
    return state.failing == step;
}

// Copies `text` as the engine does: as much as fits with a terminating zero; S_FALSE when it was cut.
HRESULT fill(const std::string& text, PSTR buffer, ULONG buffer_size, PULONG size)
{
    // For example, "abc" with buffer_size 3 reports size 4, copies "ab" plus a zero and returns
    // S_FALSE; with buffer_size 4 it copies everything and returns S_OK. A null buffer or size 0
    // writes nothing but still reports the size.
    if (size != nullptr)
        *size = static_cast<ULONG>(text.size() + 1);
    if (buffer != nullptr && buffer_size != 0) {
        const std::size_t n = std::min<std::size_t>(text.size(), buffer_size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size() + 1 <= buffer_size ? S_OK : S_FALSE;
}

// Counts the symbol calls running at once; a gated look-up waits for company.
class lookup_scope {
public:
    // Registers before the gate check, so the peak counts this look-up too. The wait ends once a
    // second look-up has entered, or after two seconds, so a gated look-up with no company still
    // finishes.
    explicit lookup_scope(std::uint64_t offset)
    {
        std::unique_lock<std::mutex> guard(lock);
        ++state.in_flight;
        state.most_in_flight = std::max(state.most_in_flight, state.in_flight);
        changed.notify_all();
        if (state.gated && state.gate == offset)
            changed.wait_for(guard, std::chrono::seconds(2), [] { return state.in_flight >= 2; });
    }
    ~lookup_scope()
    {
        std::lock_guard<std::mutex> guard(lock);
        --state.in_flight;
    }
};

struct engine;

// Each object starts with its interface struct, so the interface pointer handed out also points at
// the object, and owner_of can reach the engine from it.
struct client_object {
    IDebugClient iface;
    engine* owner;
};
struct control_object {
    IDebugControl iface;
    engine* owner;
};
struct symbols_object {
    IDebugSymbols iface;
    engine* owner;
};

// One engine per debug_create: three interface objects share one reference count, so a reference
// taken through any of them keeps all three alive.
struct engine {
    client_object client;
    control_object control;
    symbols_object symbols;
    // Starts at 1 for the client pointer that debug_create hands out.
    std::atomic<long> references{1};
};

template <class Object, class Interface>
engine* owner_of(Interface* self)
{
    return reinterpret_cast<Object*>(self)->owner;
}

HRESULT STDMETHODCALLTYPE not_implemented()
{
    return E_NOTIMPL;
}

// Treats the table as an array of function pointers and points every slot at not_implemented, so
// any method the tables constructor leaves unset answers E_NOTIMPL.
template <class Vtbl>
void fill_not_implemented(Vtbl& table)
{
    void** slots = reinterpret_cast<void**>(&table);
    for (std::size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i)
        slots[i] = reinterpret_cast<void*>(&not_implemented);
}

ULONG add_ref(engine* e)
{
    return static_cast<ULONG>(++e->references);
}

ULONG release(engine* e)
{
    // At zero the engine is counted out under the lock and then deleted, and its three interfaces
    // become invalid together.
    const long left = --e->references;
    if (left == 0) {
        {
            std::lock_guard<std::mutex> guard(lock);
            --state.alive;
        }
        delete e;
    }
    return static_cast<ULONG>(left);
}

// Clears result first, so a refused request leaves it null. Only the control and symbols requests
// are logged and can be made to fail; client and IUnknown always get the client interface. Each
// success adds a reference that the caller must release.
HRESULT query(engine* e, REFIID id, PVOID* result)
{
    *result = nullptr;
    if (IsEqualIID(id, IID_IDebugControl)) {
        log("QueryInterface IDebugControl");
        if (failing(creation_step::query_control))
            return E_NOINTERFACE;
        *result = &e->control.iface;
    } else if (IsEqualIID(id, IID_IDebugSymbols)) {
        log("QueryInterface IDebugSymbols");
        if (failing(creation_step::query_symbols))
            return E_NOINTERFACE;
        *result = &e->symbols.iface;
    } else if (IsEqualIID(id, IID_IDebugClient) || IsEqualIID(id, IID_IUnknown)) {
        *result = &e->client.iface;
    } else {
        return E_NOINTERFACE;
    }
    add_ref(e);
    return S_OK;
}

// IDebugClient
HRESULT STDMETHODCALLTYPE client_query(IDebugClient* self, REFIID id, PVOID* result)
{
    return query(owner_of<client_object>(self), id, result);
}
ULONG STDMETHODCALLTYPE client_add_ref(IDebugClient* self)
{
    return add_ref(owner_of<client_object>(self));
}
ULONG STDMETHODCALLTYPE client_release(IDebugClient* self)
{
    log("Release IDebugClient");
    return release(owner_of<client_object>(self));
}
HRESULT STDMETHODCALLTYPE client_attach(IDebugClient*, ULONG64 server, ULONG process, ULONG flags)
{
    // Logs server, process and flags in decimal, for example "AttachProcess 0 1234 5".
    log("AttachProcess " + std::to_string(server) + " " + std::to_string(process) + " " + std::to_string(flags));
    return failing(creation_step::attach) ? E_FAIL : S_OK;
}

// IDebugControl
HRESULT STDMETHODCALLTYPE control_query(IDebugControl* self, REFIID id, PVOID* result)
{
    return query(owner_of<control_object>(self), id, result);
}
ULONG STDMETHODCALLTYPE control_add_ref(IDebugControl* self)
{
    return add_ref(owner_of<control_object>(self));
}
ULONG STDMETHODCALLTYPE control_release(IDebugControl* self)
{
    log("Release IDebugControl");
    return release(owner_of<control_object>(self));
}
HRESULT STDMETHODCALLTYPE control_wait(IDebugControl*, ULONG flags, ULONG timeout)
{
    log("WaitForEvent " + std::to_string(flags) + " " + std::to_string(timeout));
    return failing(creation_step::wait_for_event) ? E_FAIL : S_OK;
}

// IDebugSymbols
HRESULT STDMETHODCALLTYPE symbols_query(IDebugSymbols* self, REFIID id, PVOID* result)
{
    return query(owner_of<symbols_object>(self), id, result);
}
ULONG STDMETHODCALLTYPE symbols_add_ref(IDebugSymbols* self)
{
    return add_ref(owner_of<symbols_object>(self));
}
ULONG STDMETHODCALLTYPE symbols_release(IDebugSymbols* self)
{
    log("Release IDebugSymbols");
    return release(owner_of<symbols_object>(self));
}

HRESULT STDMETHODCALLTYPE get_name(IDebugSymbols*, ULONG64 offset, PSTR buffer, ULONG buffer_size, PULONG size,
                                   PULONG64)
{
    // Logs before the look-up, so the log shows the buffer size even when the offset is unknown.
    log("GetNameByOffset " + std::to_string(buffer_size));
    // The scope covers the table read and the copy, so a gated look-up is counted in flight while
    // it waits.
    const lookup_scope scope(offset);
    std::string name;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = state.names.find(offset);
        // An unknown offset returns E_FAIL and leaves the buffer and size untouched.
        if (it == state.names.end())
            return E_FAIL;
        name = it->second;
    }
    return fill(name, buffer, buffer_size, size);
}

HRESULT STDMETHODCALLTYPE get_line(IDebugSymbols*, ULONG64 offset, PULONG line, PSTR buffer, ULONG buffer_size,
                                   PULONG size, PULONG64)
{
    log("GetLineByOffset " + std::to_string(buffer_size));
    const lookup_scope scope(offset);
    line_info info;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = state.lines.find(offset);
        if (it == state.lines.end())
            return E_FAIL;
        info = it->second;
    }
    // The line is written even when the copy of the file name is cut short and returns S_FALSE.
    if (line != nullptr)
        *line = info.line;
    return fill(info.file, buffer, buffer_size, size);
}

HRESULT STDMETHODCALLTYPE get_module_by_offset(IDebugSymbols*, ULONG64 offset, ULONG, PULONG index, PULONG64 base)
{
    log("GetModuleByOffset");
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [start, module] : state.modules) {
        // One unsigned compare tests start <= offset < start + size. With base 0x1000 and size
        // 0x100, offset 0x1080 gives 0x80 and matches, while 0x800 wraps to a huge value and does
        // not; index is always reported as 0.
        if (offset - start < module.size) {
            if (index != nullptr)
                *index = 0;
            if (base != nullptr)
                *base = start;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE get_module_names(IDebugSymbols*, ULONG, ULONG64 base, PSTR image, ULONG image_size,
                                           PULONG image_name_size, PSTR, ULONG, PULONG, PSTR, ULONG, PULONG)
{
    log("GetModuleNames " + std::to_string(image_size));
    std::string path;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = state.modules.find(base);
        // Only a base given exactly to add_module is accepted.
        if (it == state.modules.end())
            return E_INVALIDARG;
        path = it->second.image_path;
    }
    return fill(path, image, image_size, image_name_size);
}

struct tables {
    IDebugClientVtbl client;
    IDebugControlVtbl control;
    IDebugSymbolsVtbl symbols;

    // Every slot is filled first and the implemented methods are set afterwards; in the reverse
    // order the fill would overwrite them.
    tables()
    {
        fill_not_implemented(client);
        fill_not_implemented(control);
        fill_not_implemented(symbols);
        client.QueryInterface = client_query;
        client.AddRef = client_add_ref;
        client.Release = client_release;
        client.AttachProcess = client_attach;
        control.QueryInterface = control_query;
        control.AddRef = control_add_ref;
        control.Release = control_release;
        control.WaitForEvent = control_wait;
        symbols.QueryInterface = symbols_query;
        symbols.AddRef = symbols_add_ref;
        symbols.Release = symbols_release;
        symbols.GetNameByOffset = get_name;
        symbols.GetLineByOffset = get_line;
        symbols.GetModuleByOffset = get_module_by_offset;
        symbols.GetModuleNames = get_module_names;
    }
};

// The interface pointers refer to their table without const.
tables& vtables()
{
    // A function-local static, built once on first use, before the first engine needs its tables.
    static tables t;
    return t;
}

} // namespace

// alive is kept because engines made before the reset still release later and decrement it;
// zeroing it here would drive it negative.
void reset()
{
    std::lock_guard<std::mutex> guard(lock);
    const int alive = state.alive;
    state = script();
    state.alive = alive;
}

void fail_creation_at(creation_step step)
{
    std::lock_guard<std::mutex> guard(lock);
    state.failing = step;
}

void add_name(std::uint64_t offset, const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock);
    // A repeated offset replaces the earlier name.
    state.names[offset] = name;
}

void add_line(std::uint64_t offset, const std::string& file, unsigned long line)
{
    std::lock_guard<std::mutex> guard(lock);
    state.lines[offset] = line_info{file, line};
}

void add_module(std::uint64_t base, std::uint64_t size, const std::string& image_path)
{
    std::lock_guard<std::mutex> guard(lock);
    state.modules[base] = module_info{size, image_path};
}

void set_gate(std::uint64_t offset)
{
    std::lock_guard<std::mutex> guard(lock);
    state.gate = offset;
    state.gated = true;
}

std::vector<std::string> calls()
{
    std::lock_guard<std::mutex> guard(lock);
    // Returns a copy taken under the lock, so the caller can read it while engines keep logging.
    return state.calls;
}

int engines_created()
{
    std::lock_guard<std::mutex> guard(lock);
    return state.created;
}

int engines_alive()
{
    std::lock_guard<std::mutex> guard(lock);
    return state.alive;
}

int most_concurrent_lookups()
{
    std::lock_guard<std::mutex> guard(lock);
    return state.most_in_flight;
}

HRESULT WINAPI debug_create(REFIID interface_id, PVOID* result)
{
    log("DebugCreate");
    *result = nullptr;
    // Fails before allocating, so a refused creation leaves result null and changes no counter;
    // only IDebugClient requests are accepted.
    if (failing(creation_step::debug_create) || !IsEqualIID(interface_id, IID_IDebugClient))
        return E_FAIL;
    auto* e = new engine;
    // Each interface object gets the shared table and a back pointer to its engine.
    e->client = client_object{{&vtables().client}, e};
    e->control = control_object{{&vtables().control}, e};
    e->symbols = symbols_object{{&vtables().symbols}, e};
    {
        std::lock_guard<std::mutex> guard(lock);
        ++state.created;
        ++state.alive;
    }
    *result = &e->client.iface;
    return S_OK;
}

} // namespace standin
