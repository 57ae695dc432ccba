// The whole timer library: cpu_times, format, cpu_timer and auto_cpu_timer.
#ifndef VELTO_TIMER_TIMER_HPP
#define VELTO_TIMER_TIMER_HPP

#include <velto/timer/auto_cpu_timer.hpp>
#include <velto/timer/cpu_timer.hpp>
#include <velto/timer/cpu_times.hpp>
#include <velto/timer/format.hpp>

#endif // VELTO_TIMER_TIMER_HPP
