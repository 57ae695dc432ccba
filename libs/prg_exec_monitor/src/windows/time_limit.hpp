// The time limit of a monitored call: a waitable timer started when the call begins, and the
// performance counter, which decides when the call has returned (the call is never interrupted). The
// timer ticks at about a millisecond, too coarse for limits of that order: it would miss a call that
// overran by less than a tick, or tell of one that did not overrun.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_TIME_LIMIT_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_TIME_LIMIT_HPP

#include <windows.h>

#include <cstdint>

namespace velto::detail {

class time_limit {
public:
    // No timer for 0 microseconds; a timer that cannot be made or started means no limit. The
    // common case, no limit, costs the monitored call two tests.
    explicit time_limit(std::uint32_t microseconds)
    {
        if (microseconds != 0)
            start(microseconds);
    }
    ~time_limit()
    {
        if (timer_ != nullptr)
            CloseHandle(timer_);
    }
    time_limit(const time_limit&) = delete;
    time_limit& operator=(const time_limit&) = delete;

    // True when at least the limit has passed since the call began.
    bool expired() const { return started_ && passed(); }

private:
    void start(std::uint32_t microseconds);
    bool passed() const;

    HANDLE timer_ = nullptr;
    bool started_ = false;
    // In counter ticks: the start and the limit, rounded up so that nothing expires early. Set when
    // the timer has started, read only then.
    std::int64_t start_;
    std::int64_t limit_;
};

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_TIME_LIMIT_HPP
