// All clocks of the clocks library.
#ifndef VELTO_CHRONO_HPP
#define VELTO_CHRONO_HPP

#include <velto/chrono/process_cpu_clocks.hpp>
#include <velto/chrono/system_clocks.hpp>
#include <velto/chrono/thread_clock.hpp>

#endif // VELTO_CHRONO_HPP
