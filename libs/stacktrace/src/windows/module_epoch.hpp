// What lies at a code address (its unwind description, its function, file and line) stays true for
// as long as its module stays loaded. Caches of such answers are tagged with the module epoch, a
// count of the modules loaded into and unloaded from the process, and an answer cached in an
// earlier epoch is not used: its module may have gone, and another may have taken its place.
#ifndef VELTO_LIBS_STACKTRACE_SRC_WINDOWS_MODULE_EPOCH_HPP
#define VELTO_LIBS_STACKTRACE_SRC_WINDOWS_MODULE_EPOCH_HPP

#include <cstdint>

namespace velto::stacktrace::detail {

// Stores the current epoch and returns true; returns false when the changes cannot be followed (the
// loader's notifications are missing), and then nothing may be cached. Lock-free and allocation-free,
// so safe in exception filters.
bool module_epoch(std::uint32_t& epoch) noexcept;

} // namespace velto::stacktrace::detail

#endif // VELTO_LIBS_STACKTRACE_SRC_WINDOWS_MODULE_EPOCH_HPP
