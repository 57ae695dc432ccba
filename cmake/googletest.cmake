# GoogleTest from Debian's sources, cross-compiled with the project's compiler.
set(VELTO_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${VELTO_GOOGLETEST_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${VELTO_GOOGLETEST_DIR} (apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VELTO_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
# Every test program starts GoogleTest's watcher thread before its first test: Wine cannot end a
# process while a thread of it is still starting.
target_sources(gtest_main INTERFACE ${CMAKE_SOURCE_DIR}/tests/support/watcher_started.cpp)
