// A small benchmark harness: times an operation in batches, keeps the best batch, and prints each
// case as nanoseconds per operation and as a ratio against the first case of the table (the baseline).
#ifndef VELTO_BENCH_HARNESS_HPP
#define VELTO_BENCH_HARNESS_HPP

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Keeps a value alive so the compiler cannot drop the work that produced it.
template <class T>
inline void keep(T const& value)
{
    asm volatile("" : : "g"(&value) : "memory");
}

class table {
public:
    explicit table(std::string title) : title_(std::move(title)) {}

    // Runs op() repeatedly: batches sized to last about 20 ms, best of 15 batches.
    template <class Op>
    table& add(std::string name, Op op)
    {
        using clock = std::chrono::steady_clock;
        long long batch = 1;
        for (;;) {
            auto t0 = clock::now();
            for (long long i = 0; i < batch; ++i)
                op();
            auto dt = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
            if (dt > 20.0 || batch > (1LL << 40))
                break;
            batch *= 2;
        }
        double best = 1e300;
        for (int round = 0; round < 15; ++round) {
            auto t0 = clock::now();
            for (long long i = 0; i < batch; ++i)
                op();
            double ns = std::chrono::duration<double, std::nano>(clock::now() - t0).count();
            best = std::min(best, ns / static_cast<double>(batch));
        }
        rows_.emplace_back(std::move(name), best);
        return *this;
    }

    void print() const
    {
        std::printf("%s\n", title_.c_str());
        if (rows_.empty())
            return;
        double base = rows_.front().second;
        for (const auto& [name, ns] : rows_)
            std::printf("  %-48s %10.2f ns/op  %6.2fx baseline\n", name.c_str(), ns, ns / base);
    }

private:
    std::string title_;
    std::vector<std::pair<std::string, double>> rows_;
};

} // namespace bench

#endif // VELTO_BENCH_HARNESS_HPP
