// The registry under load: reader threads look up while writer threads register.
#include "marks.hpp"

#include <velto/type_erasure/function_registry.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using velto::type_erasure::bad_any_cast;
using velto::type_erasure::detail::key_type;
using velto::type_erasure::detail::lookup_function_impl;
using velto::type_erasure::detail::register_function_impl;

template <int N>
struct load_tag {};

constexpr int type_count = 16;
constexpr int key_count = type_count * type_count;
constexpr int writer_threads = 4;
constexpr int keys_per_writer = key_count / writer_threads;
constexpr int reader_threads = 8;

// Each writer registers its own keys, each one twice: first with first_fn, then with second_fn.
// Readers check, while the writers run, that a key its writer has finished is found, and that a key
// found maps to its first function; afterwards every key must map to its first function.
TEST(RegistryLoad, ReadersAndWritersLoseNothing)
{
    const auto types = marks::types<load_tag, type_count>();
    const auto& fns = marks::functions<2 * key_count>();
    std::vector<key_type> keys;
    for (int i = 0; i < type_count; ++i)
        for (int j = 0; j < type_count; ++j)
            keys.push_back({types[i], types[j]});
    auto first_fn = [&](int k) { return fns[k]; };
    auto second_fn = [&](int k) { return fns[key_count + k]; };

    std::atomic<int> progress[writer_threads] = {};
    std::atomic<int> lost{0}, wrong{0}, failures{0}, lookups{0};
    std::atomic<bool> stop{false};

    std::vector<std::thread> threads;
    for (int r = 0; r < reader_threads; ++r)
        threads.emplace_back([&, r] {
            try {
                for (int k = r; !stop; k = (k + 7) % key_count) {
                    int owner = k / keys_per_writer;
                    bool registered = k % keys_per_writer < progress[owner].load();
                    try {
                        if (lookup_function_impl(keys[k]) != first_fn(k))
                            ++wrong;
                    } catch (const bad_any_cast&) {
                        if (registered)
                            ++lost;
                    }
                    ++lookups;
                }
            } catch (...) {
                ++failures;
            }
        });
    for (int w = 0; w < writer_threads; ++w)
        threads.emplace_back([&, w] {
            try {
                for (int i = 0; i < keys_per_writer; ++i) {
                    int k = w * keys_per_writer + i;
                    register_function_impl(keys[k], first_fn(k));
                    progress[w] = i + 1;
                    register_function_impl(keys[k], second_fn(k));
                }
            } catch (...) {
                ++failures;
            }
        });

    // Writers that readers can keep out forever would never finish.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto writers_done = [&] {
        for (auto& p : progress)
            if (p != keys_per_writer)
                return false;
        return true;
    };
    while (!writers_done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool finished = writers_done();
    stop = true;
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE(finished) << "writers starved";
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lookups, 0);
    for (int k = 0; k < key_count; ++k)
        ASSERT_EQ(lookup_function_impl(keys[k]), first_fn(k)) << "key " << k;
}

} // namespace
