# Cross-compiling for x86_64 Windows with Debian's mingw-w64 GCC (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
# Appended, not set: a root given with -DCMAKE_FIND_ROOT_PATH=<prefix> (an installed velto) stays.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are looked up in the root and on the host paths a user names (CMAKE_PREFIX_PATH,
# <Package>_ROOT): an installed velto lives outside the compiler's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
