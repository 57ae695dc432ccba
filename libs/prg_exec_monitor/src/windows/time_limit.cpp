#include "time_limit.hpp"

namespace velto::detail {

namespace {

// Ceiling of microseconds * frequency / 10^6 without overflowing 64 bits for any 32-bit count of
// microseconds and any counter frequency below 2^32 per second.
std::int64_t ticks_for(std::uint32_t microseconds, std::int64_t frequency)
{
    constexpr std::int64_t per_second = 1'000'000;
    return microseconds / per_second * frequency + (microseconds % per_second * frequency + per_second - 1) / per_second;
}

} // namespace

void time_limit::start(std::uint32_t microseconds)
{
    timer_ = CreateWaitableTimerA(nullptr, TRUE, nullptr);
    if (timer_ == nullptr)
        return;
    // Relative due time (negative), in 100-nanosecond units.
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(microseconds) * 10;
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    started_ = SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) != FALSE &&
               QueryPerformanceFrequency(&frequency) && QueryPerformanceCounter(&now);
    if (started_) {
        start_ = now.QuadPart;
        limit_ = ticks_for(microseconds, frequency.QuadPart);
    }
}

bool time_limit::passed() const
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart - start_ >= limit_;
}

} // namespace velto::detail
