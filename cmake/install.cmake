# Installation: DLLs and the GCC runtime DLLs in bin/, import libraries in lib/, headers in
# include/velto/, and a CMake package: find_package(velto CONFIG COMPONENTS <library>...).
# The package has one imported target per deliverable (velto::velto_timer, velto::velto_timer_debug,
# ...) and one per library (velto::timer) that picks the debug variants in Debug configurations and
# the release variants in the others, or the one variant a library has.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/velto/ DESTINATION include/velto)
install(FILES ${VELTO_RUNTIME_DLLS} DESTINATION bin)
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

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/velto-config.cmake.in
  ${CMAKE_BINARY_DIR}/velto-config.cmake INSTALL_DESTINATION lib/cmake/velto)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/velto-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/velto-config.cmake ${CMAKE_BINARY_DIR}/velto-config-version.cmake
        DESTINATION lib/cmake/velto)
