# Build helpers shared by every library, test and example.

# Programs of both architectures run under Wine (tests, demo). i686 ones need a kernel that executes
# 32-bit code and Debian's 32-bit Wine. Where this kernel refuses 32-bit code, VELTO_IN_GUEST registers
# the tests anyway, for ctest to run inside the emulated machine of tools/guest/; without it only the
# native checks of the i686 build run (tools/test.sh says which happened).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-run.sh)
option(VELTO_IN_GUEST "Register the Wine tests for a run inside the emulated machine of tools/guest/" OFF)
# A test's time limit; software emulation runs a program some ten times slower.
set(VELTO_TEST_TIMEOUT 120)
if(VELTO_IN_GUEST)
  set(VELTO_TEST_TIMEOUT 900)
endif()
if(VELTO_ARCH STREQUAL "x86_64" OR VELTO_IN_GUEST)
  set(VELTO_CAN_RUN ON)
else()
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/can-run-i686.sh
                  RESULT_VARIABLE cannot_run OUTPUT_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(cannot_run)
    message(STATUS "i686 programs cannot run on this machine: ${why}")
    set(VELTO_CAN_RUN OFF)
  else()
    set(VELTO_CAN_RUN ON)
  endif()
endif()

# The GCC runtime is linked as DLLs (static copies would give each module its own exception state)
# and shipped beside ours.
set(VELTO_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    get_filename_component(path "${path}" REALPATH)
    list(APPEND VELTO_RUNTIME_DLLS "${path}")
  endif()
endforeach()
add_custom_target(velto_runtime ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELTO_RUNTIME_DLLS} ${CMAKE_BINARY_DIR}/bin
  COMMENT "Copying the GCC runtime DLLs")

# Sources of the dependencies, fetched from Debian's source packages at configure time, shared by
# the build folders of both architectures (nothing of them is committed).
set(VELTO_SOURCES_DIR ${CMAKE_SOURCE_DIR}/build/_sources CACHE PATH "Where dependency sources are fetched to")

# The structured-exception guard (GCC has no __try/__except) and the frames of the faults it takes,
# compiled into each library that runs code under one: the execution monitor and the coroutines.
# Assembly, one file per architecture.
set(VELTO_SEH_GUARD_DIR ${CMAKE_SOURCE_DIR}/libs/common/src/windows)
if(VELTO_ARCH STREQUAL "i686")
  set(VELTO_SEH_GUARD_SOURCES ${VELTO_SEH_GUARD_DIR}/seh_guard.cpp ${VELTO_SEH_GUARD_DIR}/seh_guard_i386.S)
else()
  set(VELTO_SEH_GUARD_SOURCES ${VELTO_SEH_GUARD_DIR}/seh_guard.cpp ${VELTO_SEH_GUARD_DIR}/seh_guard_x86_64.S)
endif()
list(APPEND VELTO_SEH_GUARD_SOURCES ${VELTO_SEH_GUARD_DIR}/fault_frames.cpp)

set(VELTO_WARNINGS -Wall -Wextra)

# velto_version_resource(<target> <description> [DEBUG]): gives a DLL its version resource.
function(velto_version_resource target description)
  set(VELTO_RC_NAME ${target})
  set(VELTO_RC_DESCRIPTION "${description}")
  if(ARGN STREQUAL "DEBUG")
    set(VELTO_RC_FLAGS VS_FF_DEBUG)
  else()
    set(VELTO_RC_FLAGS 0)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()

# velto_deliverable(<target> <library> [DEBUG]): records a deliverable for installation and the
# package (component <library>, release or debug variant; a library may have several of each).
function(velto_deliverable target lib)
  set_property(GLOBAL APPEND PROPERTY VELTO_DELIVERABLES ${target})
  set_property(GLOBAL APPEND PROPERTY VELTO_COMPONENTS ${lib})
  if(ARGN STREQUAL "DEBUG")
    set_property(GLOBAL APPEND PROPERTY VELTO_DEBUG_VARIANT_${lib} ${target})
  else()
    set_property(GLOBAL APPEND PROPERTY VELTO_RELEASE_VARIANT_${lib} ${target})
  endif()
  install(TARGETS ${target} EXPORT velto-targets
          RUNTIME DESTINATION bin LIBRARY DESTINATION bin ARCHIVE DESTINATION lib
          INCLUDES DESTINATION include)
endfunction()

# velto_library(<deliverable> LIB <library> [DEBUG] SOURCES ... [LINK ...] [OPTIONS ...]
#               [DESCRIPTION text] [COMPONENT name])
# A deliverable DLL. LIB names the library (its folder under libs/); the sources see
# VELTO_BUILD_<LIB> so that the library's headers export rather than import. DEBUG builds the debug
# variant: precondition checks on, no optimisation of note, debug information. COMPONENT names the
# package component (default: the library) for deliverables that are alternatives to each other.
function(velto_library name)
  cmake_parse_arguments(A "DEBUG" "LIB;DESCRIPTION;COMPONENT" "SOURCES;LINK;OPTIONS" ${ARGN})
  if(NOT A_COMPONENT)
    set(A_COMPONENT ${A_LIB})
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  if(NOT A_DESCRIPTION)
    set(A_DESCRIPTION "velto ${A_LIB} library")
  endif()
  if(A_DEBUG)
    string(APPEND A_DESCRIPTION " (debug)")
    velto_version_resource(${name} "${A_DESCRIPTION}" DEBUG)
    velto_deliverable(${name} ${A_COMPONENT} DEBUG)
  else()
    velto_version_resource(${name} "${A_DESCRIPTION}")
    velto_deliverable(${name} ${A_COMPONENT})
  endif()
  string(TOUPPER "${A_LIB}" lib_upper)
  target_compile_definitions(${name} PRIVATE VELTO_BUILD_${lib_upper})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<INSTALL_INTERFACE:include>)
  if(A_DEBUG)
    target_compile_definitions(${name} PRIVATE VELTO_ENABLE_CHECKS)
    target_compile_options(${name} PRIVATE -Og -g)
  else()
    target_compile_definitions(${name} PRIVATE NDEBUG)
    # Debug information stays in the DLL (it does not change the code): stack traces read it.
    target_compile_options(${name} PRIVATE -O2 -g)
  endif()
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS} ${A_OPTIONS})
  if(A_LINK)
    target_link_libraries(${name} PUBLIC ${A_LINK})
  endif()
  add_dependencies(${name} velto_runtime)
endfunction()

# velto_test(<name> SOURCES ... [LINK ...] [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#            [CRASH_REGEX regex] [PROPERTIES ...])
# A GoogleTest program; under x86_64 each of its tests becomes a ctest test run through Wine.
# TEST_PREFIX or TEST_SUFFIX keeps the ctest names of one test source built twice (release, debug)
# apart. Wine's crash report in the output fails a test; CRASH_REGEX narrows that for a program that
# provokes some kind of crash on purpose.
function(velto_test name)
  cmake_parse_arguments(A "" "TEST_PREFIX;TEST_SUFFIX;CRASH_REGEX" "SOURCES;LINK;PROPERTIES" ${ARGN})
  if(NOT A_CRASH_REGEX)
    set(A_CRASH_REGEX "Unhandled (exception|page fault)")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${A_LINK})
  target_compile_options(${name} PRIVATE -O2 ${VELTO_WARNINGS})
  add_dependencies(${name} velto_runtime)
  if(VELTO_CAN_RUN)
    if(VELTO_IN_GUEST)
      # The emulated machine runs each program once with all its tests (tools/guest/whole-runs.py);
      # this launcher answers ctest's runs of single tests from those results.
      set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/guest/test-run.sh)
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 600
      TEST_PREFIX "${A_TEST_PREFIX}" TEST_SUFFIX "${A_TEST_SUFFIX}"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      PROPERTIES FAIL_REGULAR_EXPRESSION "${A_CRASH_REGEX}" TIMEOUT ${VELTO_TEST_TIMEOUT} ${A_PROPERTIES})
  endif()
endfunction()

# velto_demo_links(<library> <targets>...): what the demo's section for <library> links against.
function(velto_demo_links lib)
  set_property(GLOBAL APPEND PROPERTY VELTO_DEMO_LINK_${lib} ${ARGN})
endfunction()
