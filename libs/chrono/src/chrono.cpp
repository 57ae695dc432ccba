// The clocks library: the header implementations, compiled once, and the exported constants.
#include <velto/chrono/detail/inlined/win/chrono.hpp>
#include <velto/chrono/detail/inlined/win/process_cpu_clocks.hpp>
#include <velto/chrono/detail/inlined/win/thread_clock.hpp>

namespace velto::chrono {

// system_clock follows the wall clock, which can be set back, so it is the only clock here not
// marked steady.
const bool system_clock::is_steady = false;
const bool steady_clock::is_steady = true;
const bool thread_clock::is_steady = true;
const bool process_real_cpu_clock::is_steady = true;
const bool process_user_cpu_clock::is_steady = true;
const bool process_system_cpu_clock::is_steady = true;
const bool process_cpu_clock::is_steady = true;

// The clocks are stateless: assignment has nothing to copy.
#define VELTO_CHRONO_DEFINE_ASSIGNMENTS(clock)                                                           \
    clock& clock::operator=(const clock&) noexcept { return *this; }                                     \
    clock& clock::operator=(clock&&) noexcept { return *this; }

// Each use defines a copy and a move assignment for one clock, both returning *this unchanged.
VELTO_CHRONO_DEFINE_ASSIGNMENTS(system_clock)
VELTO_CHRONO_DEFINE_ASSIGNMENTS(steady_clock)
VELTO_CHRONO_DEFINE_ASSIGNMENTS(thread_clock)
VELTO_CHRONO_DEFINE_ASSIGNMENTS(process_real_cpu_clock)
VELTO_CHRONO_DEFINE_ASSIGNMENTS(process_user_cpu_clock)
VELTO_CHRONO_DEFINE_ASSIGNMENTS(process_system_cpu_clock)
VELTO_CHRONO_DEFINE_ASSIGNMENTS(process_cpu_clock)

#undef VELTO_CHRONO_DEFINE_ASSIGNMENTS

} // namespace velto::chrono
