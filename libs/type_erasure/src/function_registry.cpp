// The process-wide function registry: an ordered map from type combinations to functions under the
// reader-writer lock. Created on first use, destroyed at process exit; entries are never removed.
#include <velto/type_erasure/function_registry.hpp>

#include <velto/type_erasure/detail/rw_lock.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace velto::type_erasure::detail {

namespace {

// Lexicographic by the records' addresses, not their names; a prefix orders before the longer key.
struct key_less {
    bool operator()(const key_type& lhs, const key_type& rhs) const noexcept
    {
        return std::lexicographical_compare(lhs.begin(), lhs.end(), rhs.begin(), rhs.end(),
                                            [](const std::type_info* a, const std::type_info* b) {
                                                return reinterpret_cast<std::uintptr_t>(a) <
                                                       reinterpret_cast<std::uintptr_t>(b);
                                            });
    }
};

struct registry {
    std::map<key_type, value_type, key_less> table;
    rw_lock lock;
};

// The run-time's thread-safe initialisation makes it once; when the lock's semaphores cannot be
// made, the exception leaves and the next call tries again.
registry& the_registry()
{
    static registry instance;
    return instance;
}

} // namespace

void register_function_impl(const key_type& key, value_type fn)
{
    registry& r = the_registry();
    std::lock_guard<rw_lock> exclusive(r.lock);
    auto at = r.table.lower_bound(key);
    if (at == r.table.end() || r.table.key_comp()(key, at->first))
        r.table.emplace_hint(at, key, fn);
}

value_type lookup_function_impl(const key_type& key)
{
    registry& r = the_registry();
    std::shared_lock<rw_lock> shared(r.lock);
    auto at = r.table.find(key);
    if (at == r.table.end())
        throw bad_any_cast();
    return at->second;
}

} // namespace velto::type_erasure::detail
