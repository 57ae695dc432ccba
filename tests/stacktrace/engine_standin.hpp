// A stand-in for the platform debugging engine, answering from a table that the tests fill in. The
// tests point a back end's DebugCreate import at standin::debug_create; the engines it creates
// implement the client, control and symbol calls that resolution uses, log every call and count
// the engines alive and the look-ups running at once.
#ifndef VELTO_TESTS_STACKTRACE_ENGINE_STANDIN_HPP
#define VELTO_TESTS_STACKTRACE_ENGINE_STANDIN_HPP

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#if defined(TEST_STACKTRACE_ENGINE_BUILD)
#define TEST_STACKTRACE_ENGINE_API __declspec(dllexport)
#else
#define TEST_STACKTRACE_ENGINE_API __declspec(dllimport)
#endif

namespace standin {

// The engine-creation call that fails (none by default).
enum class creation_step { none, debug_create, query_control, attach, wait_for_event, query_symbols };

// Forgets the table, the log and the counters; engines already made stay alive and answer from the
// new table.
TEST_STACKTRACE_ENGINE_API void reset();
TEST_STACKTRACE_ENGINE_API void fail_creation_at(creation_step step);

// The name GetNameByOffset reports for `offset`, such as "module!function".
TEST_STACKTRACE_ENGINE_API void add_name(std::uint64_t offset, const std::string& name);
// The file and line GetLineByOffset reports; the reported size is file.size() + 1, so trailing zero
// characters in `file` make it report more than the text.
TEST_STACKTRACE_ENGINE_API void add_line(std::uint64_t offset, const std::string& file, unsigned long line);
// A module for GetModuleByOffset and GetModuleNames.
TEST_STACKTRACE_ENGINE_API void add_module(std::uint64_t base, std::uint64_t size, const std::string& image_path);
// Name look-ups of `offset` wait (up to a few seconds) until another look-up runs at the same time.
TEST_STACKTRACE_ENGINE_API void set_gate(std::uint64_t offset);

// Every call so far, such as "DebugCreate", "AttachProcess 0 1234 5" or "GetNameByOffset 256" (the
// buffer size passed).
TEST_STACKTRACE_ENGINE_API std::vector<std::string> calls();
TEST_STACKTRACE_ENGINE_API int engines_created();
TEST_STACKTRACE_ENGINE_API int engines_alive();
TEST_STACKTRACE_ENGINE_API int most_concurrent_lookups();

// Takes DebugCreate's place.
TEST_STACKTRACE_ENGINE_API HRESULT WINAPI debug_create(REFIID interface_id, PVOID* result);

} // namespace standin

#endif // VELTO_TESTS_STACKTRACE_ENGINE_STANDIN_HPP
