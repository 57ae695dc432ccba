// Contention benchmarks: threads that do a fixed amount of work together, timed without their start-up,
// and rows compared in interleaved repetitions.
//
// A round wakes every thread of a crew, lets them meet (so none starts while others still wake up),
// and times the span from the first thread's start to the last thread's end. Rows run in turn, round
// after round, so that a slow phase of the machine falls on every row alike; a row's time is its median
// round, and its ratio to a baseline is the median of the per-round ratios, printed with the range of
// their middle 80% (bench::print_row).
#ifndef VELTO_BENCH_CREW_HPP
#define VELTO_BENCH_CREW_HPP

#include <bench/harness.hpp>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

class crew {
public:
    // work(thread index) is one thread's share of a round.
    crew(int threads, std::function<void(int)> work)
        : threads_(threads), work_(std::move(work)), start_(CreateSemaphoreW(nullptr, 0, threads, nullptr)),
          done_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        for (int t = 0; t < threads; ++t)
            workers_.emplace_back([this, t] { serve(t); });
    }

    crew(const crew&) = delete;
    crew& operator=(const crew&) = delete;

    ~crew()
    {
        stop_ = true;
        ReleaseSemaphore(start_, threads_, nullptr);
        for (std::thread& w : workers_)
            w.join();
        CloseHandle(start_);
        CloseHandle(done_);
    }

    // Nanoseconds from the first thread's start to the last thread's end.
    double run_round()
    {
        arrived_ = 0;
        finished_ = 0;
        first_start_ = max_time;
        last_end_ = 0;
        ReleaseSemaphore(start_, threads_, nullptr);
        WaitForSingleObject(done_, INFINITE);
        return static_cast<double>(last_end_.load() - first_start_.load());
    }

private:
    static constexpr long long max_time = 0x7FFFFFFFFFFFFFFFLL;

    static long long now_ns()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void serve(int t)
    {
        for (;;) {
            WaitForSingleObject(start_, INFINITE);
            if (stop_)
                return;
            // Wake-ups are staggered by the scheduler: meet first, so that the work overlaps fully.
            // Early ones give their processor to the late ones meanwhile.
            arrived_.fetch_add(1);
            while (arrived_.load() < threads_)
                SwitchToThread();
            const long long start = now_ns();
            work_(t);
            const long long end = now_ns();
            long long seen = first_start_.load();
            while (start < seen && !first_start_.compare_exchange_weak(seen, start)) {
            }
            seen = last_end_.load();
            while (end > seen && !last_end_.compare_exchange_weak(seen, end)) {
            }
            if (finished_.fetch_add(1) + 1 == threads_)
                SetEvent(done_);
        }
    }

    const int threads_;
    std::function<void(int)> work_;
    HANDLE start_, done_;
    std::atomic<bool> stop_{false};
    std::atomic<int> arrived_{0}, finished_{0};
    std::atomic<long long> first_start_{max_time}, last_end_{0};
    std::vector<std::thread> workers_;
};

struct crew_row {
    std::string name;
    std::function<void(int)> work;
};

// Runs the rows' crews in turn for `rounds` rounds and prints, per row, the median time per operation
// (a round holds `ops_per_round` operations) and its ratio to each of the first `baselines` rows.
inline void compare_interleaved(const std::string& title, int threads, const std::vector<crew_row>& rows,
                                double ops_per_round, int baselines = 1, int rounds = 31)
{
    std::vector<std::unique_ptr<crew>> crews;
    for (const crew_row& row : rows)
        crews.push_back(std::make_unique<crew>(threads, row.work));
    for (auto& c : crews) // warm-up: threads created, code and data touched
        c->run_round();

    std::vector<std::vector<double>> times(rows.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Rotating the order keeps any row from always following the same one.
            const std::size_t row = (i + static_cast<std::size_t>(r)) % rows.size();
            times[row].push_back(crews[row]->run_round());
        }

    std::vector<std::string> names;
    for (const crew_row& row : rows)
        names.push_back(row.name);
    for (auto& row_times : times)
        for (double& t : row_times)
            t /= ops_per_round;
    std::printf("%s\n", title.c_str());
    for (std::size_t row = 0; row < rows.size(); ++row)
        print_row(title, names, times, row, static_cast<std::size_t>(baselines));
}

} // namespace bench

#endif // VELTO_BENCH_CREW_HPP
