# cmake -DINCLUDE=<program's ..._include.cmake> -P discover-tests.cmake
# Runs the test discovery of one GoogleTest program ahead of ctest, which would otherwise ask every
# program in turn: under emulation that is seconds a program. The discovery writes the program's test
# list; the tests it then declares matter only to ctest, so declaring them is a no-op here.
# GoogleTest's discovery module runs a discovery of its own when it is included in script mode.
unset(CMAKE_SCRIPT_MODE_FILE)
function(add_test)
endfunction()
function(set_tests_properties)
endfunction()
include("${INCLUDE}")
