# Installation: DLLs and the GCC runtime DLLs in bin/, import libraries in lib/, headers in
# include/velto/, licences in share/doc/velto/, and a CMake package:
# find_package(velto CONFIG COMPONENTS <library>...).
# The package has one imported target per deliverable (velto::velto_timer, velto::velto_timer_debug,
# ...) and one per library (velto::timer) that picks the debug variants in Debug configurations and
# the release variants in the others, or the one variant a library has. It also has imported
# targets for the GCC runtime DLLs, so that $<TARGET_RUNTIME_DLLS:app> lists everything a program
# loads.
include(CMakePackageConfigHelpers)

# velto/version.hpp names the version being built.
file(READ ${CMAKE_SOURCE_DIR}/velto/version.hpp version_header)
set(header_version "")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define VELTO_VERSION_${part} ([0-9]+)" found "${version_header}")
  list(APPEND header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN header_version "." header_version)
string(REGEX MATCH "#define VELTO_VERSION_STRING \"([^\"]*)\"" found "${version_header}")
if(NOT header_version STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "velto/version.hpp (${header_version}, \"${CMAKE_MATCH_1}\") does not match "
                      "project(VERSION ${PROJECT_VERSION}): change both together")
endif()

# The error-code part is header code that every library reporting errors compiles in; users get it
# as a target of its own.
add_library(velto_system INTERFACE)
target_include_directories(velto_system INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<INSTALL_INTERFACE:include>)
velto_deliverable(velto_system system)

# Usage requirements of every C++ deliverable (bzip2 is C): the headers need C++17.
get_property(deliverables GLOBAL PROPERTY VELTO_DELIVERABLES)
list(REMOVE_DUPLICATES deliverables)
set(cxx_deliverables ${deliverables})
list(REMOVE_ITEM cxx_deliverables velto_bzip2)
# The DLLs that any toolchain can call: a C interface, and only system DLLs loaded (no GCC runtime).
get_property(c_abi_deliverables GLOBAL PROPERTY VELTO_C_ABI_DELIVERABLES)
list(APPEND c_abi_deliverables velto_bzip2)
set(gcc_runtime_deliverables ${cxx_deliverables})
list(REMOVE_ITEM gcc_runtime_deliverables ${c_abi_deliverables})
foreach(target IN LISTS cxx_deliverables)
  target_compile_features(${target} INTERFACE cxx_std_17)
endforeach()
# On i686 frames are walked along the frame-pointer chain: code that wants complete traces keeps it.
if(VELTO_ARCH STREQUAL "i686")
  foreach(target IN ITEMS velto_stacktrace_dump velto_stacktrace_dump_debug)
    if(TARGET ${target})
      target_compile_options(${target} INTERFACE -fno-omit-frame-pointer)
    endif()
  endforeach()
endif()

# Linking a stack-trace library loads it, also where the program calls none of its functions
# itself: the execution monitor uses the ones it finds loaded. GNU ld imports a DLL only for the
# symbols a program refers to, so each of these makes its users refer to one of its C exports.
foreach(entry IN ITEMS
        velto_stacktrace_dump:velto_stacktrace_impl_frames_from_context
        velto_stacktrace_dump_debug:velto_stacktrace_impl_frames_from_context
        velto_stacktrace_windbg:velto_stacktrace_impl_return_nullptr
        velto_stacktrace_windbg_cached:velto_stacktrace_impl_return_nullptr
        velto_stacktrace_from_exception:velto_stacktrace_impl_ref_capture_stacktraces_at_throw
        velto_stacktrace_from_exception_debug:velto_stacktrace_impl_ref_capture_stacktraces_at_throw)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 target)
  list(GET entry 1 symbol)
  if(VELTO_ARCH STREQUAL "i686")
    set(symbol _${symbol}) # cdecl names carry a leading underscore
  endif()
  if(TARGET ${target})
    target_link_options(${target} INTERFACE "LINKER:--undefined=${symbol}")
  endif()
endforeach()

# Headers. Some folders hold code that a library compiles in with its own settings and that defines
# what the DLL exports: the clocks' platform code, and the math functions (built for the DLL's
# 64-bit long double). They are sources, not headers for users.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/velto/ DESTINATION include/velto
        PATTERN "chrono/detail" EXCLUDE
        PATTERN "math/constants" EXCLUDE
        PATTERN "math/policies" EXCLUDE
        PATTERN "math/special_functions" EXCLUDE
        PATTERN "math/tools" EXCLUDE)

# The GCC runtime DLLs are shipped without their debug sections (libstdc++ shrinks from 24 to 5 MB).
# Our own DLLs keep theirs: stack traces resolve through them.
set(runtime_names "")
set(stripped_runtime "")
foreach(dll IN LISTS VELTO_RUNTIME_DLLS)
  get_filename_component(name ${dll} NAME)
  set(out ${CMAKE_BINARY_DIR}/runtime/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/runtime
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${out} ${dll}
    DEPENDS ${dll}
    COMMENT "Stripping ${name} for the package")
  list(APPEND runtime_names ${name})
  list(APPEND stripped_runtime ${out})
endforeach()
add_custom_target(velto_runtime_stripped ALL DEPENDS ${stripped_runtime})
install(FILES ${stripped_runtime} DESTINATION bin)

# Licences: ours, and those of what the package ships (bzip2's comes from its source tree).
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/NOTICE ${CMAKE_SOURCE_DIR}/CHANGELOG.md
        DESTINATION share/doc/velto)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/licences/ DESTINATION share/doc/velto/licences)

install(EXPORT velto-targets NAMESPACE velto:: DESTINATION lib/cmake/velto FILE velto-targets.cmake)

get_property(components GLOBAL PROPERTY VELTO_COMPONENTS)
list(REMOVE_DUPLICATES components)
set(VELTO_PACKAGE_COMPONENTS "")
foreach(lib IN LISTS components)
  get_property(release GLOBAL PROPERTY VELTO_RELEASE_VARIANT_${lib})
  get_property(debug GLOBAL PROPERTY VELTO_DEBUG_VARIANT_${lib})
  if(NOT release)
    set(release ${debug})
  endif()
  if(NOT debug)
    set(debug ${release})
  endif()
  list(JOIN release "," release)
  list(JOIN debug "," debug)
  string(APPEND VELTO_PACKAGE_COMPONENTS "  ${lib} ${release} ${debug}\n")
endforeach()
set(VELTO_PACKAGE_RUNTIME_DLLS ${runtime_names})
set(VELTO_PACKAGE_CXX_DELIVERABLES ${gcc_runtime_deliverables})

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/velto-config.cmake.in
  ${CMAKE_BINARY_DIR}/velto-config.cmake INSTALL_DESTINATION lib/cmake/velto)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/velto-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/velto-config.cmake ${CMAKE_BINARY_DIR}/velto-config-version.cmake
        DESTINATION lib/cmake/velto)

# For cross-compiling consumers: the toolchain file of this architecture, which the package was built
# with, and the example applications (CMake, pkg-config with make, plain C).
install(FILES ${CMAKE_SOURCE_DIR}/cmake/toolchain-${VELTO_ARCH}.cmake DESTINATION share/velto)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/consumer ${CMAKE_SOURCE_DIR}/examples/pkgconfig
                  ${CMAKE_SOURCE_DIR}/examples/c99
        DESTINATION share/velto/examples)

# pkg-config files for other build systems (Meson, make): velto-<component>.pc, the release DLLs of
# the component as the CMake package picks them outside Debug, with the same usage requirements:
# C++17 for the C++ libraries, the compile and link options of the targets, and the components they
# link as Requires. The GCC runtime is the compiler's own and needs no flags. Paths are relative to
# the file, so the package can be moved.
foreach(lib IN LISTS components)
  get_property(release GLOBAL PROPERTY VELTO_RELEASE_VARIANT_${lib})
  get_property(debug GLOBAL PROPERTY VELTO_DEBUG_VARIANT_${lib})
  foreach(target IN LISTS release debug)
    set(velto_component_of_${target} ${lib})
  endforeach()
endforeach()
foreach(lib IN LISTS components)
  get_property(release GLOBAL PROPERTY VELTO_RELEASE_VARIANT_${lib})
  if(NOT release)
    get_property(release GLOBAL PROPERTY VELTO_DEBUG_VARIANT_${lib})
  endif()
  set(pc_requires "")
  set(pc_cflags "")
  set(pc_libs "")
  set(pc_includes "")
  set(cxx FALSE)
  foreach(target IN LISTS release)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND pc_libs "-l${target}")
    endif()
    if(NOT target IN_LIST c_abi_deliverables)
      set(cxx TRUE)
    endif()
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    string(REGEX MATCHALL "INSTALL_INTERFACE:include[^>]*" includes "${includes}")
    list(TRANSFORM includes REPLACE "INSTALL_INTERFACE:include" "-I\${includedir}")
    list(APPEND pc_includes ${includes})
    get_target_property(options ${target} INTERFACE_COMPILE_OPTIONS)
    if(options)
      list(APPEND pc_cflags ${options})
    endif()
    get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
    if(options)
      list(TRANSFORM options REPLACE "^LINKER:" "-Wl,")
      list(APPEND pc_libs ${options})
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(DEFINED velto_component_of_${link} AND NOT velto_component_of_${link} STREQUAL lib)
        list(APPEND pc_requires velto-${velto_component_of_${link}})
      endif()
    endforeach()
  endforeach()
  if(cxx)
    list(PREPEND pc_cflags -std=c++17)
  endif()
  list(REMOVE_DUPLICATES pc_includes)
  list(REMOVE_DUPLICATES pc_requires)
  list(PREPEND pc_cflags ${pc_includes})
  if(pc_libs)
    list(PREPEND pc_libs "-L\${libdir}")
  endif()
  list(JOIN pc_requires ", " VELTO_PC_REQUIRES)
  list(JOIN pc_cflags " " VELTO_PC_CFLAGS)
  list(JOIN pc_libs " " VELTO_PC_LIBS)
  list(JOIN release ", " VELTO_PC_DLLS)
  set(VELTO_PC_COMPONENT ${lib})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/velto.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/velto-${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/velto-${lib}.pc DESTINATION lib/pkgconfig)
endforeach()
