// The invalid-parameter setters of the loaded C run-time libraries, found by asking every loaded
// module and kept until the set of loaded modules changes.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_RUNTIME_SETTERS_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_RUNTIME_SETTERS_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velto::detail {

using invalid_parameter_handler = void(__cdecl*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                                                  std::uintptr_t);
using invalid_parameter_setter = invalid_parameter_handler(__cdecl*)(invalid_parameter_handler);

// At most this many validating run-times are served in one process; further ones keep their handlers.
constexpr std::size_t max_runtimes = 8;

// The setters found last time, valid while no module was loaded or unloaded since: the loader tells
// of every change through its notification. Readers take no lock (every monitored call reads): the
// search is published under a sequence count, odd while it is being written, and a reader that sees
// the count move searches itself.
struct published_setters {
    // Whether the loader's notification is registered; without it every call searches.
    bool notified = false;
    std::atomic<unsigned> generation{0};
    // 0 until the first search is published.
    std::atomic<unsigned> sequence{0};
    std::atomic<unsigned> searched_at{0};
    std::atomic<std::size_t> count{0};
    std::atomic<invalid_parameter_setter> setters[max_runtimes] = {};
};

extern published_setters known_setters;

// Searches the loaded modules, and publishes what it finds when the loader's notification allows.
std::size_t search_runtime_setters(invalid_parameter_setter (&setters)[max_runtimes]) noexcept;

// Stores the setter of each loaded run-time that validates parameters, each once, and returns how
// many. Compiled into every monitored call: the published search, when it is still valid.
inline std::size_t runtime_setters(invalid_parameter_setter (&setters)[max_runtimes]) noexcept
{
    const published_setters& known = known_setters;
    const unsigned generation = known.generation.load(std::memory_order_acquire);
    const unsigned sequence = known.sequence.load(std::memory_order_acquire);
    if (known.notified && sequence % 2 == 0 && sequence != 0 &&
        known.searched_at.load(std::memory_order_relaxed) == generation) {
        const std::size_t count = known.count.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i)
            setters[i] = known.setters[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (known.sequence.load(std::memory_order_relaxed) == sequence)
            return count;
    }
    return search_runtime_setters(setters);
}

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_RUNTIME_SETTERS_HPP
