// A process-wide cache of how to step from a frame at a given code address to its caller, so that a
// walk over frames it has seen reads no unwind tables. Walks run in exception filters and on many
// threads at once, so the cache neither allocates nor locks: a fixed table of slots, each guarded
// by a sequence number that a writer makes odd while it writes (readers then miss, and a second
// writer gives up). An address has a pair of slots; a newer address replaces an older one there.
#ifndef VELTO_LIBS_STACKTRACE_SRC_WINDOWS_STEP_CACHE_HPP
#define VELTO_LIBS_STACKTRACE_SRC_WINDOWS_STEP_CACHE_HPP

#include "module_epoch.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace velto::stacktrace::detail {

template <class Step, std::size_t slot_count>
class step_cache {
    static_assert(std::is_trivially_copyable_v<Step> && sizeof(Step) % 4 == 0, "steps are copied as 32-bit words");

public:
    // What one walk keeps: the epoch it started in; answers cached in other epochs do not count.
    class view {
    public:
        explicit view(step_cache& cache) noexcept : cache_(cache) { usable_ = module_epoch(epoch_); }

        // `first`: the address is where the walk starts (a fault's or a raise's), not a return address.
        bool find(std::uintptr_t address, bool first, Step& step) const noexcept
        {
            return usable_ && cache_.find(address, tag(first), step);
        }
        void store(std::uintptr_t address, bool first, const Step& step) const noexcept
        {
            if (usable_)
                cache_.store(address, tag(first), step);
        }

    private:
        std::uint32_t tag(bool first) const noexcept { return epoch_ << 1 | (first ? 1u : 0u); }

        step_cache& cache_;
        std::uint32_t epoch_ = 0;
        bool usable_ = false;
    };

private:
    static constexpr std::size_t words = sizeof(Step) / 4;
    // The top bit of a tag marks a written slot, so that an empty one matches nothing.
    static constexpr std::uint32_t written = 1u << 31;
    static_assert(slot_count % 2 == 0, "slots go in pairs");

    struct slot {
        std::atomic<std::uint32_t> sequence; // odd while being written
        std::atomic<std::uint32_t> tag;      // epoch and first-frame bit; 0 before the first write
        std::atomic<std::uintptr_t> address;
        std::atomic<std::uint32_t> step[words];
    };

    // A first frame and a return address at the same place (a recursive call) take distinct slots.
    static std::size_t index(std::uintptr_t address, std::uint32_t tag) noexcept
    {
        const std::uint64_t mixed = (static_cast<std::uint64_t>(address) * 2 + (tag & 1)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> 32) % slot_count;
    }

    bool find(std::uintptr_t address, std::uint32_t tag, Step& step) const noexcept
    {
        const std::size_t i = index(address, tag);
        return find_in(slots_[i], address, tag, step) || find_in(slots_[i ^ 1], address, tag, step);
    }

    static bool find_in(const slot& s, std::uintptr_t address, std::uint32_t tag, Step& step) noexcept
    {
        const std::uint32_t before = s.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0)
            return false;
        if (s.address.load(std::memory_order_relaxed) != address ||
            s.tag.load(std::memory_order_relaxed) != (tag | written))
            return false;
        // Copied straight into `step`, which the caller ignores unless the slot held still.
        auto* out = reinterpret_cast<unsigned char*>(&step);
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint32_t word = s.step[i].load(std::memory_order_relaxed);
            std::memcpy(out + 4 * i, &word, 4);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        return s.sequence.load(std::memory_order_relaxed) == before;
    }

    // Into the address's first slot, unless that holds another address of this epoch: then into
    // its neighbour, so that two addresses of one walk that share a slot do not evict each other.
    void store(std::uintptr_t address, std::uint32_t tag, const Step& step) noexcept
    {
        const std::size_t i = index(address, tag);
        const std::uint32_t first_tag = slots_[i].tag.load(std::memory_order_relaxed);
        const bool first_taken = (first_tag >> 1) == ((tag | written) >> 1) &&
                                 slots_[i].address.load(std::memory_order_relaxed) != address;
        slot& s = slots_[first_taken ? i ^ 1 : i];
        std::uint32_t before = s.sequence.load(std::memory_order_relaxed);
        if ((before & 1) != 0 || !s.sequence.compare_exchange_strong(before, before + 1, std::memory_order_acquire))
            return;
        std::atomic_thread_fence(std::memory_order_release);
        std::uint32_t copy[words];
        std::memcpy(copy, &step, sizeof step);
        for (std::size_t k = 0; k < words; ++k)
            s.step[k].store(copy[k], std::memory_order_relaxed);
        s.address.store(address, std::memory_order_relaxed);
        s.tag.store(tag | written, std::memory_order_relaxed);
        s.sequence.store(before + 2, std::memory_order_release);
    }

    slot slots_[slot_count];
};

} // namespace velto::stacktrace::detail

#endif // VELTO_LIBS_STACKTRACE_SRC_WINDOWS_STEP_CACHE_HPP
