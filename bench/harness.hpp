// A small benchmark harness. A table's rows are timed in interleaved rounds: every round runs one
// batch of each row (about 2 ms, the order rotating from round to round), so a slow phase of the
// machine falls on every row alike. A row's time is its median round; its ratio to a baseline is the
// median of the per-round ratios, printed with the range of their middle 80%.
//
// With VELTO_BENCH_TSV set in the environment, every figure is also printed as one tab-separated line
// starting with "@velto-bench", which tools/bench.sh collects into its tables and charts.
#ifndef VELTO_BENCH_HARNESS_HPP
#define VELTO_BENCH_HARNESS_HPP

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// The q-quantile (0..1) of v, nearest rank.
inline double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// One figure for tools/bench.sh: a row's time (unit "ns" per operation, or "ms" for one-off
// measurements) and, when it has a baseline, the ratio with its middle-80% range.
struct figure {
    std::string table, row;
    double value;
    const char* unit = "ns";
    std::string baseline = {};
    double ratio = 0, low = 0, high = 0;
};

inline void record(const figure& f)
{
    static const bool wanted = std::getenv("VELTO_BENCH_TSV") != nullptr;
    if (!wanted)
        return;
    std::printf("@velto-bench\t%s\t%s\t%.6g\t%s\t%s\t%.4f\t%.4f\t%.4f\n", f.table.c_str(), f.row.c_str(), f.value,
                f.unit, f.baseline.c_str(), f.ratio, f.low, f.high);
}

// Prints a row's median time and its ratio to each baseline (each of the first `baselines` rows,
// other than itself), from per-round times per operation, and records the figures. A ratio whose
// range encloses 1.00 is marked as indistinguishable from its baseline.
inline void print_row(const std::string& title, const std::vector<std::string>& names,
                      const std::vector<std::vector<double>>& times, std::size_t row, std::size_t baselines)
{
    const double median = quantile(times[row], 0.5);
    std::printf("  %-48s %10.2f ns/op", names[row].c_str(), median);
    std::vector<figure> figures;
    for (std::size_t b = 0; b < baselines && b < names.size(); ++b) {
        if (b == row)
            continue;
        std::vector<double> ratios;
        for (std::size_t r = 0; r < times[row].size(); ++r)
            ratios.push_back(times[row][r] / times[b][r]);
        const double ratio = quantile(ratios, 0.5), low = quantile(ratios, 0.1), high = quantile(ratios, 0.9);
        std::printf("  %6.2fx [%.2f-%.2f] vs %s%s", ratio, low, high, names[b].c_str(),
                    low <= 1.0 && 1.0 <= high ? " (within noise)" : "");
        figures.push_back({title, names[row], median, "ns", names[b], ratio, low, high});
    }
    std::printf("\n");
    if (figures.empty())
        figures.push_back({title, names[row], median});
    for (const figure& f : figures)
        record(f);
}

class table {
public:
    // The first `baselines` rows are the ones every row is compared with.
    explicit table(std::string title, std::size_t baselines = 1) : title_(std::move(title)), baselines_(baselines) {}

    // op() is one operation. before(), when given, puts the machine in the row's state (a setting
    // switched on, say) and runs before each of the row's batches, untimed.
    template <class Op>
    table& add(std::string name, Op op, std::function<void()> before = {})
    {
        rows_.push_back({std::move(name),
                         [op](long long n) mutable {
                             for (long long i = 0; i < n; ++i)
                                 op();
                         },
                         std::move(before)});
        return *this;
    }

    // Times the rows and prints them.
    void print() const
    {
        std::printf("%s\n", title_.c_str());
        std::fflush(stdout);
        if (rows_.empty())
            return;
        std::vector<long long> batch;
        for (const row& r : rows_)
            batch.push_back(calibrate(r));
        const std::size_t rounds = round_count();
        std::vector<std::vector<double>> times(rows_.size());
        for (std::size_t round = 0; round < rounds; ++round)
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                const std::size_t k = (i + round) % rows_.size();
                times[k].push_back(time_batch(rows_[k], batch[k]) / static_cast<double>(batch[k]));
            }
        std::vector<std::string> names;
        for (const row& r : rows_)
            names.push_back(r.name);
        for (std::size_t k = 0; k < rows_.size(); ++k)
            print_row(title_, names, times, k, baselines_);
        std::fflush(stdout);
    }

private:
    using clock = std::chrono::steady_clock;

    struct row {
        std::string name;
        std::function<void(long long)> run;
        std::function<void()> before;
    };

    // VELTO_BENCH_ROUNDS overrides the number of rounds (21).
    static std::size_t round_count()
    {
        const char* text = std::getenv("VELTO_BENCH_ROUNDS");
        const int n = text ? std::atoi(text) : 0;
        return n >= 3 ? static_cast<std::size_t>(n) : 21;
    }

    static double time_batch(const row& r, long long n)
    {
        if (r.before)
            r.before();
        const auto t0 = clock::now();
        r.run(n);
        return std::chrono::duration<double, std::nano>(clock::now() - t0).count();
    }

    // Operations per batch for about 2 ms, found by doubling (which also warms the row up).
    static long long calibrate(const row& r)
    {
        long long n = 1;
        while (time_batch(r, n) < 2e6 && n < (1LL << 40))
            n *= 2;
        return n;
    }

    std::string title_;
    std::size_t baselines_;
    std::vector<row> rows_;
};

} // namespace bench

#endif // VELTO_BENCH_HARNESS_HPP
