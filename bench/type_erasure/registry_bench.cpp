// Registry lookups by 1, 2, 4 and 8 reader threads at once, against a std::map of the same keys under
// a std::shared_mutex (baseline). One operation is a round of 32768 lookups shared out among the
// threads, so the time per operation falls as the lookups scale.
#include <bench/harness.hpp>
#include <velto/type_erasure/function_registry.hpp>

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

// Threads that each run their share of a round of lookups whenever the round starts.
class crew {
public:
    crew(int threads, std::function<void(int first, int count)> lookups) : threads_(threads)
    {
        for (int t = 0; t < threads; ++t)
            workers_.emplace_back([this, t, lookups] {
                for (long long seen = 0;;) {
                    long long now;
                    while ((now = round_.load(std::memory_order_acquire)) == seen)
                        std::this_thread::yield();
                    seen = now;
                    if (stop_.load())
                        return;
                    lookups(t, lookups_per_round / threads_);
                    done_.fetch_add(1, std::memory_order_acq_rel);
                }
            });
    }

    crew(const crew&) = delete;
    crew& operator=(const crew&) = delete;

    ~crew()
    {
        stop_ = true;
        round_.fetch_add(1, std::memory_order_release);
        for (auto& w : workers_)
            w.join();
    }

    void run_round()
    {
        done_.store(0, std::memory_order_relaxed);
        round_.fetch_add(1, std::memory_order_release);
        while (done_.load(std::memory_order_acquire) != threads_)
            std::this_thread::yield();
    }

private:
    int threads_;
    std::atomic<long long> round_{0};
    std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

} // namespace

int main()
{
    const auto keys = make_keys();
    std::map<te::key_type, te::value_type> baseline_table;
    std::shared_mutex baseline_lock;
    for (const auto& key : keys) {
        baseline_table.emplace(key, &target);
        te::register_function_impl(key, &target);
    }

    auto baseline = [&](int first, int count) {
        for (int i = 0; i < count; ++i) {
            std::shared_lock<std::shared_mutex> shared(baseline_lock);
            bench::keep(baseline_table.find(keys[(first + i * 7) % keys.size()])->second);
        }
    };
    auto registry = [&](int first, int count) {
        for (int i = 0; i < count; ++i)
            bench::keep(te::lookup_function_impl(keys[(first + i * 7) % keys.size()]));
    };

    for (int threads : {1, 2, 4, 8}) {
        std::string title = std::to_string(lookups_per_round) + " lookups by " + std::to_string(threads) +
                            (threads == 1 ? " thread" : " threads");
        bench::table table(title);
        {
            crew c(threads, baseline);
            table.add("std::shared_mutex + std::map", [&] { c.run_round(); });
        }
        {
            crew c(threads, registry);
            table.add("velto registry (semaphore reader-writer lock)", [&] { c.run_round(); });
        }
        table.print();
    }
}
