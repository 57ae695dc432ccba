/* Byte order for the C math sources built into the math DLLs: x86 is little-endian. */
#ifndef VELTO_MATH_LIBM_ENDIAN_H
#define VELTO_MATH_LIBM_ENDIAN_H
#define __LITTLE_ENDIAN 1234
#define __BIG_ENDIAN 4321
#define __BYTE_ORDER __LITTLE_ENDIAN
#endif
