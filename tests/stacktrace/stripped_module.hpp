// A DLL built without debug information or symbols, for frames that nothing can name.
#ifndef VELTO_TESTS_STACKTRACE_STRIPPED_MODULE_HPP
#define VELTO_TESTS_STACKTRACE_STRIPPED_MODULE_HPP

#if defined(TEST_STACKTRACE_STRIPPED_BUILD)
#define TEST_STACKTRACE_STRIPPED_API __declspec(dllexport)
#else
#define TEST_STACKTRACE_STRIPPED_API __declspec(dllimport)
#endif

// Calls `function(argument)` from a frame of the stripped DLL.
extern "C" TEST_STACKTRACE_STRIPPED_API void test_call_back(void (*function)(void*), void* argument);

#endif // VELTO_TESTS_STACKTRACE_STRIPPED_MODULE_HPP
