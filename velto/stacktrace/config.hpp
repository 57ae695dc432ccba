// Visibility of the stack-trace libraries. The capture, dump and resolution functions are exported
// by the back end that an application links (dump, noop, windbg, windbg_cached) and imported by
// everyone else; the trace-at-throw functions are exported by their own library, which in turn
// imports capture from the dump library.
#ifndef VELTO_STACKTRACE_CONFIG_HPP
#define VELTO_STACKTRACE_CONFIG_HPP

#include <velto/detail/export.hpp>

#if defined(VELTO_BUILD_STACKTRACE)
#define VELTO_STACKTRACE_DECL VELTO_SYMBOL_EXPORT
#else
#define VELTO_STACKTRACE_DECL VELTO_SYMBOL_IMPORT
#endif

#if defined(VELTO_BUILD_STACKTRACE_FROM_EXCEPTION)
#define VELTO_STACKTRACE_FROM_EXCEPTION_DECL VELTO_SYMBOL_EXPORT
#else
#define VELTO_STACKTRACE_FROM_EXCEPTION_DECL VELTO_SYMBOL_IMPORT
#endif

#endif // VELTO_STACKTRACE_CONFIG_HPP
