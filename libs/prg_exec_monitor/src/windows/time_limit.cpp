#include "time_limit.hpp"

namespace velto::detail {

time_limit::time_limit(std::uint32_t microseconds)
{
    if (microseconds == 0)
        return;
    timer_ = CreateWaitableTimerA(nullptr, TRUE, nullptr);
    if (timer_ == nullptr)
        return;
    // Relative due time (negative), in 100-nanosecond units.
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(microseconds) * 10;
    started_ = SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

time_limit::~time_limit()
{
    if (timer_ != nullptr)
        CloseHandle(timer_);
}

bool time_limit::expired() const
{
    return started_ && WaitForSingleObject(timer_, 0) == WAIT_OBJECT_0;
}

} // namespace velto::detail
