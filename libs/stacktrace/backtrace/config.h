/* The configuration that libbacktrace's own configure script would find for the mingw-w64 targets
   (i686 and x86_64): GCC's atomic builtins, the C library's headers, no mmap (read.c and alloc.c
   take its place) and PE/COFF images. */
#define HAVE_ATOMIC_FUNCTIONS 1
#define HAVE_SYNC_FUNCTIONS 1
#define HAVE_DECL_STRNLEN 1
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_UNISTD_H 1
#define STDC_HEADERS 1
