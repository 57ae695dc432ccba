// <windows.h> for the error-reporting headers, without letting its min/max macros leak into
// code that includes us.
#ifndef VELTO_SYSTEM_DETAIL_WINDOWS_HPP
#define VELTO_SYSTEM_DETAIL_WINDOWS_HPP

#if !defined(NOMINMAX)
#define NOMINMAX
#define VELTO_SYSTEM_DETAIL_UNDEF_NOMINMAX
#endif
#include <windows.h>
#if defined(VELTO_SYSTEM_DETAIL_UNDEF_NOMINMAX)
#undef NOMINMAX
#undef VELTO_SYSTEM_DETAIL_UNDEF_NOMINMAX
#endif

#endif // VELTO_SYSTEM_DETAIL_WINDOWS_HPP
