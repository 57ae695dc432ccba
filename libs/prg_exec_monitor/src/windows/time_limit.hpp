// The time limit of a monitored call: a waitable timer started when the call begins and tested once
// when it returns (the call is never interrupted).
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_TIME_LIMIT_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_TIME_LIMIT_HPP

#include <windows.h>

#include <cstdint>

namespace velto::detail {

class time_limit {
public:
    // No timer for 0 microseconds; a timer that cannot be made or started means no limit.
    explicit time_limit(std::uint32_t microseconds);
    ~time_limit();
    time_limit(const time_limit&) = delete;
    time_limit& operator=(const time_limit&) = delete;

    bool expired() const;

private:
    HANDLE timer_ = nullptr;
    bool started_ = false;
};

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_WINDOWS_TIME_LIMIT_HPP
