// Every function may be called from many threads at once: errno is each thread's own, and the
// functions keep no state that the threads could share.
#include "libraries.hpp"

#include <atomic>
#include <thread>
#include <vector>

namespace math_test {
namespace {

TEST(threads, errno_is_each_threads_own)
{
    constexpr int thread_count = 8;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < thread_count)
                std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                errno = 0;
                if (t % 2 == 0) {
                    // Steps far below 1, while the neighbours raise errors.
                    if (velto_nextafter(0x1p-1000, 1) != 0x1p-1000 + 0x1p-1052 ||
                        velto_nextafterf(0x1p-110f, 1) != 0x1p-110f + 0x1p-133f ||
                        velto_nextafterl(0x1p-1000L, 1) != 0x1p-1000L + 0x1p-1052L || errno != 0)
                        failures.fetch_add(1);
                } else {
                    // Domain errors on this thread, none on the neighbours.
                    velto_tgamma(-1);
                    if (errno != EDOM)
                        failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace math_test
