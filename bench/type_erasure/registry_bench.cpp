// Registry lookups by 1, 2, 4 and 8 reader threads at once, against a std::map of the same keys under
// the platform's shared reader lock (SRWLOCK, baseline) and under a std::shared_mutex (second
// baseline). A round is 32768 lookups shared out among the threads, timed from the first thread's
// start to the last one's end, so lookups that scale perfectly would divide the time per lookup by
// the number of threads.
#include <bench/crew.hpp>
#include <bench/harness.hpp>
#include <velto/type_erasure/function_registry.hpp>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace te = velto::type_erasure::detail;

namespace {

constexpr int lookups_per_round = 32768;

template <int N>
struct tag {};

template <int... N>
std::vector<const std::type_info*> make_types(std::integer_sequence<int, N...>)
{
    return {&typeid(tag<N>)...};
}

void target() {}

// 64 keys of two types each, as bindings of binary operations would be.
std::vector<te::key_type> make_keys()
{
    auto types = make_types(std::make_integer_sequence<int, 8>());
    std::vector<te::key_type> keys;
    for (auto* a : types)
        for (auto* b : types)
            keys.push_back({a, b});
    return keys;
}

} // namespace

int main()
{
    const auto keys = make_keys();
    std::map<te::key_type, te::value_type> baseline_table;
    SRWLOCK srw = SRWLOCK_INIT;
    std::shared_mutex shared_mutex;
    for (const auto& key : keys) {
        baseline_table.emplace(key, &target);
        te::register_function_impl(key, &target);
    }

    for (int threads : {1, 2, 4, 8}) {
        const int share = lookups_per_round / threads;
        auto srw_lookups = [&, share](int t) {
            for (int i = 0; i < share; ++i) {
                AcquireSRWLockShared(&srw);
                bench::keep(baseline_table.find(keys[(t + i * 7) % keys.size()])->second);
                ReleaseSRWLockShared(&srw);
            }
        };
        auto shared_mutex_lookups = [&, share](int t) {
            for (int i = 0; i < share; ++i) {
                std::shared_lock<std::shared_mutex> shared(shared_mutex);
                bench::keep(baseline_table.find(keys[(t + i * 7) % keys.size()])->second);
            }
        };
        auto registry_lookups = [&, share](int t) {
            for (int i = 0; i < share; ++i)
                bench::keep(te::lookup_function_impl(keys[(t + i * 7) % keys.size()]));
        };
        const std::string title = std::to_string(lookups_per_round) + " lookups shared by " + std::to_string(threads) +
                                  (threads == 1 ? " thread" : " threads") +
                                  " (ns per lookup; baselines: SRWLOCK shared, std::shared_mutex)";
        bench::compare_interleaved(title, threads,
                                   {{"SRWLOCK shared + std::map", srw_lookups},
                                    {"std::shared_mutex + std::map", shared_mutex_lookups},
                                    {"velto registry (semaphore reader-writer lock)", registry_lookups}},
                                   lookups_per_round, 2);
    }
}
