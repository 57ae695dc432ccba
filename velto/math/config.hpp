/* Export macro of the math libraries. Preprocessor only, in C comments: the C header includes it. */
#ifndef VELTO_MATH_CONFIG_HPP
#define VELTO_MATH_CONFIG_HPP

#include <velto/detail/export.hpp>

#if defined(VELTO_BUILD_MATH)
#define VELTO_MATH_DECL VELTO_SYMBOL_EXPORT
#else
#define VELTO_MATH_DECL VELTO_SYMBOL_IMPORT
#endif

#endif /* VELTO_MATH_CONFIG_HPP */
