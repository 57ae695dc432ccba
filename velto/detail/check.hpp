// Precondition checks of the debug variants.
//
// Each check names the source path and line that the library documents for it (for example
// "velto/chrono/detail/inlined/win/chrono", line 45), not the file and line of our own sources, so the
// report a user sees is stable across refactorings. A failed check goes through the C run-time's
// wide-character assertion report (expression, path, line), which prints it and stops the program.
// In release variants the expression is not evaluated.
#ifndef VELTO_DETAIL_CHECK_HPP
#define VELTO_DETAIL_CHECK_HPP

#define VELTO_DETAIL_WIDEN2(s) L##s
#define VELTO_DETAIL_WIDEN(s) VELTO_DETAIL_WIDEN2(s)

#if defined(VELTO_ENABLE_CHECKS)
#include <assert.h>
#define VELTO_CHECK_AT(expr, path, line)                                                                 \
    ((expr) ? (void)0 : ::_wassert(VELTO_DETAIL_WIDEN(#expr), VELTO_DETAIL_WIDEN(path), (line)))
#else
#define VELTO_CHECK_AT(expr, path, line) ((void)0)
#endif

#endif // VELTO_DETAIL_CHECK_HPP
