// Resolution through a debugging engine, run against both engine back ends with the stand-in engine
// in place of the platform's. VELTO_TEST_PER_THREAD selects the back end under test: 0 for the
// process-wide engine under a lock, 1 for one engine per thread.
#include "engine_standin.hpp"
#include "stripped_module.hpp"
#include "test_support.hpp"

#include <tests/support/import_patch.hpp>
#include <velto/stacktrace/stacktrace.hpp>

#include <gtest/gtest.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

using velto::stacktrace::frame;
using velto::stacktrace::trace;
using velto::test::as_address;
using velto::test::as_offset;

#if VELTO_TEST_PER_THREAD
#define BACKEND ResolutionPerThread
const wchar_t backend_dll[] = L"velto_stacktrace_windbg_cached.dll";
#else
#define BACKEND ResolutionProcessWide
const wchar_t backend_dll[] = L"velto_stacktrace_windbg.dll";
#endif

// Fake code addresses the stand-in knows about; on x86_64 the engine offset is the address.
constexpr std::uintptr_t module_base = 0x10000000;
constexpr std::uintptr_t function_address = module_base + 0x1234;
const std::string image_path = "C:\\velto\\bin\\sample.dll";

std::vector<std::string> calls_named(const std::string& prefix)
{
    std::vector<std::string> matching;
    for (const auto& call : standin::calls())
        if (call.compare(0, prefix.size(), prefix) == 0)
            matching.push_back(call);
    return matching;
}

// The engine offset of a real address: sign-extended from 32 bits on i686.
std::uint64_t engine_offset(const void* address)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(address)));
}

// A return address in a function of this file (built with debug information), and the lines that
// enclose its call.
struct located {
    const void* address;
    int first_line;
    int last_line;
};

[[gnu::noinline]] located located_frame()
{
    const int first_line = __LINE__;
    const trace t = trace::current();
    asm volatile("" ::: "memory");
    return {t[0].address(), first_line, __LINE__};
}

class BACKEND : public ::testing::Test {
protected:
    void SetUp() override
    {
        standin::reset();
        patch_ = std::make_unique<velto::test::import_patch>(GetModuleHandleW(backend_dll), "dbgeng.dll",
                                                             "DebugCreate", &standin::debug_create);
    }
    void TearDown() override { patch_.reset(); }

    // Runs `check` where the back end has not made an engine yet: on a new thread for the per-thread
    // back end, in a new process for the process-wide one. `check` returns a description of what went
    // wrong, or an empty string.
    static void expect_fresh(const std::function<std::string()>& check)
    {
#if VELTO_TEST_PER_THREAD
        std::string failure;
        std::thread([&] { failure = check(); }).join();
        EXPECT_EQ(failure, "");
#else
        EXPECT_EXIT(
            {
                const std::string failure = check();
                std::fputs(failure.c_str(), stderr);
                std::exit(failure.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
#endif
    }

private:
    std::unique_ptr<velto::test::import_patch> patch_;
};

TEST_F(BACKEND, CreatesTheEngineAttachedWithoutSuspending)
{
    expect_fresh([] {
        frame(as_address(function_address)).source_line();
        const std::vector<std::string> expected = {
            "DebugCreate",
            "QueryInterface IDebugControl",
            "AttachProcess 0 " + std::to_string(GetCurrentProcessId()) + " 5",
            "WaitForEvent 0 4294967295",
            "QueryInterface IDebugSymbols",
            "Release IDebugControl",
            "Release IDebugClient",
            "GetLineByOffset 0",
        };
        if (standin::calls() != expected)
            return std::string("unexpected engine calls");
        if (standin::engines_alive() != 1)
            return std::string("the engine is not kept");
        return std::string();
    });
#if VELTO_TEST_PER_THREAD
    EXPECT_EQ(standin::engines_alive(), 0) << "the thread's engine outlived the thread";
#endif
}

TEST_F(BACKEND, FailedCreationAnswersWithNothingAndIsRetried)
{
    using standin::creation_step;
    expect_fresh([] {
        standin::add_name(function_address, "sample!function");
        standin::add_line(function_address, "C:\\src\\sample.cpp", 12);
        const std::vector<frame> five(5, frame(as_address(function_address)));
        for (creation_step step : {creation_step::debug_create, creation_step::query_control, creation_step::attach,
                                   creation_step::wait_for_event, creation_step::query_symbols}) {
            standin::fail_creation_at(step);
            const std::size_t attempts = calls_named("DebugCreate").size();
            const frame f(as_address(function_address));
            if (!velto::stacktrace::detail::to_string(five.data(), five.size()).empty() || f.source_line() != 0
                || !f.name().empty() || !f.source_file().empty() || !to_string(f).empty())
                return "an answer without an engine, step " + std::to_string(static_cast<int>(step));
            if (calls_named("DebugCreate").size() - attempts != 5)
                return "creation not retried by every call, step " + std::to_string(static_cast<int>(step));
            if (standin::engines_alive() != 0)
                return "a failed creation kept interfaces, step " + std::to_string(static_cast<int>(step));
        }
        standin::fail_creation_at(creation_step::none);
        if (frame(as_address(function_address)).name() != "function")
            return std::string("no engine after creation succeeds again");
        return std::string();
    });
}

TEST_F(BACKEND, NameLosesItsModulePartWhichBecomesTheImagePath)
{
    standin::add_name(function_address, "sample!function");
    standin::add_module(module_base, 0x10000, image_path);
    const frame f(as_address(function_address));
    EXPECT_EQ(f.name(), "function");
    EXPECT_EQ(to_string(f), "function in " + image_path);
}

TEST_F(BACKEND, ModulePartStaysWhenTheEngineHasNoImagePath)
{
    standin::add_name(function_address, "sample!function");
    EXPECT_EQ(to_string(frame(as_address(function_address))), "function in sample");
}

TEST_F(BACKEND, NameWithoutModuleSeparator)
{
    const std::string offset = velto::test::offset_hex(function_address);
    standin::add_name(function_address, "sample");
    EXPECT_EQ(frame(as_address(function_address)).name(), "");
    EXPECT_EQ(to_string(frame(as_address(function_address))), offset + " in sample");
    standin::add_module(module_base, 0x10000, image_path);
    EXPECT_EQ(to_string(frame(as_address(function_address))), offset + " in " + image_path);
}

TEST_F(BACKEND, LongNamesAndPathsAreReadThroughASecondExactlySizedCall)
{
    const std::string long_name(300, 'n');
    const std::string long_path = "C:\\" + std::string(297, 'p');
    standin::add_name(function_address, "sample!" + long_name);
    standin::add_module(module_base, 0x10000, long_path);
    EXPECT_EQ(frame(as_address(function_address)).name(), long_name);
    EXPECT_EQ(calls_named("GetNameByOffset"), (std::vector<std::string>{"GetNameByOffset 256", "GetNameByOffset 308"}));

    EXPECT_EQ(to_string(frame(as_address(function_address))), long_name + " in " + long_path);
    EXPECT_EQ(calls_named("GetModuleNames"), (std::vector<std::string>{"GetModuleNames 256", "GetModuleNames 301"}));
}

TEST_F(BACKEND, SourceFileAndLine)
{
    standin::add_name(function_address, "sample!function");
    standin::add_line(function_address, "C:\\src\\sample.cpp", 42);
    const frame f(as_address(function_address));
    EXPECT_EQ(f.source_file(), "C:\\src\\sample.cpp");
    EXPECT_EQ(f.source_line(), 42u);
    EXPECT_EQ(to_string(f), "function at C:\\src\\sample.cpp:42");
    // The line alone is asked for without a file buffer.
    EXPECT_EQ(calls_named("GetLineByOffset"),
              (std::vector<std::string>{"GetLineByOffset 256", "GetLineByOffset 0", "GetLineByOffset 256"}));
}

TEST_F(BACKEND, LongSourceFileLosesTrailingZeros)
{
    const std::string long_file = "C:\\" + std::string(297, 'f');
    standin::add_line(function_address, long_file + std::string(3, '\0'), 7);
    EXPECT_EQ(frame(as_address(function_address)).source_file(), long_file);
    EXPECT_EQ(calls_named("GetLineByOffset"), (std::vector<std::string>{"GetLineByOffset 256", "GetLineByOffset 304"}));
}

TEST_F(BACKEND, LineZeroDropsTheSourcePart)
{
    standin::add_name(function_address, "sample!function");
    standin::add_line(function_address, "C:\\src\\sample.cpp", 0);
    standin::add_module(module_base, 0x10000, image_path);
    EXPECT_EQ(frame(as_address(function_address)).source_line(), 0u);
    EXPECT_EQ(to_string(frame(as_address(function_address))), "function in " + image_path);
}

TEST_F(BACKEND, UnnamedAddressPrintsItsOffsetAndItsModule)
{
    // The image header: no function and no line there, for the engine or the debug information.
    const auto exe = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    EXPECT_EQ(to_string(frame(as_address(exe + 0x40))), velto::test::offset_hex(0x40) + " in " + velto::test::exe_path());

    // Memory outside every module prints its full address.
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(page, nullptr);
    const auto address = reinterpret_cast<std::uintptr_t>(page) + 0x10;
    EXPECT_EQ(to_string(frame(as_address(address))), velto::test::offset_hex(address));
    VirtualFree(page, 0, MEM_RELEASE);

    // Traces end in frames at 0, which lie in no module (the loader takes a null address for the
    // executable's own).
    const frame null_frame(as_address(0));
    EXPECT_EQ(to_string(null_frame), velto::test::offset_hex(0));
    EXPECT_EQ(null_frame.name(), "");
    EXPECT_EQ(null_frame.source_file(), "");
    EXPECT_EQ(null_frame.source_line(), 0u);
}

// The module list is read into 1024 handles first and again into a buffer of the reported size
// when the process has more.
DWORD second_listing_capacity = 0;
int listings = 0;

BOOL WINAPI list_more_modules(HANDLE process, HMODULE* modules, DWORD capacity, LPDWORD needed)
{
    if (++listings == 1) {
        *needed = capacity + 4 * sizeof(HMODULE);
        return TRUE;
    }
    second_listing_capacity = capacity;
    return K32EnumProcessModules(process, modules, capacity, needed);
}

BOOL WINAPI list_fails(HANDLE, HMODULE*, DWORD, LPDWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(BACKEND, ModuleListLargerThanTheFixedArray)
{
    const auto exe = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    velto::test::import_patch patch(GetModuleHandleW(backend_dll), "kernel32.dll", "K32EnumProcessModules",
                                    &list_more_modules);
    listings = 0;
    EXPECT_EQ(to_string(frame(as_address(exe + 0x40))), velto::test::offset_hex(0x40) + " in " + velto::test::exe_path());
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(second_listing_capacity, (1024 + 4) * sizeof(HMODULE));
}

// Without the module list no module base is known for the offset; the module itself is still found
// by the loader for its debug information and path.
TEST_F(BACKEND, FailedModuleListingPrintsTheFullAddress)
{
    const auto exe = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    velto::test::import_patch patch(GetModuleHandleW(backend_dll), "kernel32.dll", "K32EnumProcessModules",
                                    &list_fails);
    EXPECT_EQ(to_string(frame(as_address(exe + 0x40))),
              velto::test::offset_hex(exe + 0x40) + " in " + velto::test::exe_path());
}

TEST_F(BACKEND, TraceLinesAreNumberedInTwoColumns)
{
    std::vector<frame> frames;
    for (std::uintptr_t i = 0; i < 11; ++i) {
        frames.emplace_back(as_address(function_address + i));
        standin::add_name(function_address + i, "sample!f" + std::to_string(i));
    }
    standin::add_line(function_address + 10, "C:\\src\\sample.cpp", 310);
    const std::vector<std::string> lines = velto::test::lines_of(to_string(trace(frames)));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], " 0# f0 in sample");
    EXPECT_EQ(lines[9], " 9# f9 in sample");
    EXPECT_EQ(lines[10], "10# f10 at C:\\src\\sample.cpp:310");
    EXPECT_EQ(to_string(trace(frames)).back(), '\n');
    EXPECT_EQ(to_string(trace()), "");
}

TEST_F(BACKEND, TwoThreadsResolvingAtOnce)
{
    // Each thread's look-up waits (up to seconds) for the other's; the engine counts how many ran
    // together.
    standin::add_name(function_address, "sample!function");
    standin::set_gate(function_address);
    const int created_before = standin::engines_created();
    [[maybe_unused]] const int alive_before = standin::engines_alive();
    std::string names[2];
    std::thread first([&] { names[0] = frame(as_address(function_address)).name(); });
    std::thread second([&] { names[1] = frame(as_address(function_address)).name(); });
    first.join();
    second.join();
    EXPECT_EQ(names[0], "function");
    EXPECT_EQ(names[1], "function");
#if VELTO_TEST_PER_THREAD
    EXPECT_EQ(standin::most_concurrent_lookups(), 2) << "the threads did not resolve at the same time";
    EXPECT_EQ(standin::engines_created() - created_before, 2) << "each thread makes its own engine";
    EXPECT_EQ(standin::engines_alive(), alive_before) << "the threads' engines outlived them";
#else
    EXPECT_EQ(standin::most_concurrent_lookups(), 1) << "the engine was used by two threads at once";
    EXPECT_LE(standin::engines_created() - created_before, 1) << "one engine serves the process";
#endif
}

} // namespace

namespace {

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the engine leaves unknown comes from the module's DWARF information: the demangled name, the
// file and a line of the call.
TEST_F(BACKEND, DebugInformationNamesWhatTheEngineDoesNot)
{
    const located here = located_frame();
    const frame f(here.address);
    EXPECT_EQ(f.name(), "(anonymous namespace)::located_frame()");
    EXPECT_TRUE(ends_with(f.source_file(), "resolution_test.cpp")) << f.source_file();
    EXPECT_GT(f.source_line(), static_cast<std::size_t>(here.first_line));
    EXPECT_LT(f.source_line(), static_cast<std::size_t>(here.last_line));
    EXPECT_EQ(to_string(f), f.name() + " at " + f.source_file() + ":" + std::to_string(f.source_line()));
}

[[gnu::always_inline]] inline trace capture_in_inlined_code()
{
    return trace::current(0, 1);
}

[[gnu::noinline]] trace capture_through_inlined_code()
{
    return capture_in_inlined_code();
}

// Optimised code inlines functions into their callers: the text with inlined calls gives each its
// own line, innermost first, where the plain text names only the frame's own function.
TEST_F(BACKEND, InlinedCallsGetLinesOfTheirOwn)
{
    const trace t = capture_through_inlined_code();
    ASSERT_EQ(t.size(), 1u);
    const std::string text = velto::stacktrace::detail::to_string_with_inlined_calls(&t[0], 1);
    const std::size_t inlined = text.find("capture_in_inlined_code at ");
    const std::size_t own = text.find("\n    (anonymous namespace)::capture_through_inlined_code() at ");
    EXPECT_EQ(text.rfind(" 0# ", 0), 0u) << text;
    EXPECT_NE(inlined, std::string::npos) << text;
    EXPECT_NE(text.find("resolution_test.cpp:", inlined), std::string::npos) << text;
    EXPECT_LT(inlined, own) << text;
    EXPECT_NE(text.find(" (inlined)\n"), std::string::npos) << text;
    EXPECT_EQ(to_string(t).find("(inlined)"), std::string::npos) << to_string(t);
}

TEST_F(BACKEND, EngineAnswersWinOverDebugInformation)
{
    const located here = located_frame();
    const frame f(here.address);
    standin::add_name(engine_offset(here.address), "sample!engine_name");
    EXPECT_EQ(f.name(), "engine_name");
    // Without a line from the engine, the location is the debug information's.
    EXPECT_TRUE(ends_with(to_string(f), "resolution_test.cpp:" + std::to_string(f.source_line()))) << to_string(f);
    EXPECT_EQ(to_string(f).rfind("engine_name at ", 0), 0u) << to_string(f);

    standin::add_line(engine_offset(here.address), "C:\\src\\engine.cpp", 7);
    EXPECT_EQ(f.source_file(), "C:\\src\\engine.cpp");
    EXPECT_EQ(f.source_line(), 7u);
    EXPECT_EQ(to_string(f), "engine_name at C:\\src\\engine.cpp:7");
}

// velto's DLLs keep their debug information: collect's own frame is named with its source.
TEST_F(BACKEND, OurDllsAreDescribedFromTheirDebugInformation)
{
    velto::stacktrace::native_frame_ptr_t first[1] = {};
    ASSERT_EQ(velto::stacktrace::detail::this_thread_frames::collect(first, 1, 0), 1u);
    const frame f(first[0]);
    EXPECT_EQ(f.name(), "velto::stacktrace::detail::this_thread_frames::collect(void const**, unsigned "
                        + std::string(sizeof(void*) == 8 ? "long long" : "int") + ", unsigned "
                        + std::string(sizeof(void*) == 8 ? "long long" : "int") + ")");
    EXPECT_TRUE(ends_with(f.source_file(), "libs/stacktrace/src/windows/collect.cpp")) << f.source_file();
    EXPECT_NE(f.source_line(), 0u);
}

// What was said of an address in a module holds only while the module stays: once it is unloaded,
// the address lies in no module, and a module loaded again is described again.
TEST_F(BACKEND, AnUnloadedModuleIsNoLongerNamed)
{
    const wchar_t dll[] = L"test_stacktrace_unloadable.dll";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        HMODULE module = LoadLibraryW(dll);
        ASSERT_NE(module, nullptr);
        const auto function = reinterpret_cast<std::uintptr_t>(GetProcAddress(module, "test_unloadable_function"));
        ASSERT_NE(function, 0u);
        // As a return address just past the function's first byte, which lies in it.
        const frame f(as_address(function + 1));
        EXPECT_EQ(f.name(), "test_unloadable_function");
        const std::string named = to_string(f);
        EXPECT_EQ(named.rfind("test_unloadable_function at ", 0), 0u) << named;
        EXPECT_NE(named.find("unloadable_module.cpp:"), std::string::npos) << named;
        EXPECT_EQ(to_string(f), named) << "a second resolution differs";
        ASSERT_TRUE(FreeLibrary(module));
        ASSERT_EQ(GetModuleHandleW(dll), nullptr);
        EXPECT_EQ(f.name(), "");
        EXPECT_EQ(f.source_line(), 0u);
        EXPECT_EQ(to_string(f), velto::test::offset_hex(function + 1));
    }
}

// A module without debug information or symbols still gives its path.
struct stripped_frame {
    frame f;
    HMODULE module = nullptr;
};

void capture_in_stripped_module(void* out)
{
    const trace t = trace::current();
    auto& found = *static_cast<stripped_frame*>(out);
    found.module = GetModuleHandleW(L"test_stacktrace_stripped.dll");
    for (const frame& f : t)
        if (velto::test::module_of(f.address()) == found.module && found.module != nullptr) {
            found.f = f;
            break;
        }
}

TEST_F(BACKEND, FrameInAModuleWithoutDebugInformationPrintsItsModule)
{
    stripped_frame found;
    test_call_back(capture_in_stripped_module, &found);
    ASSERT_NE(found.module, nullptr);
    ASSERT_FALSE(found.f.empty()) << "no frame in the stripped module";
    const auto offset = reinterpret_cast<std::uintptr_t>(found.f.address()) - reinterpret_cast<std::uintptr_t>(found.module);
    EXPECT_EQ(found.f.name(), "");
    EXPECT_EQ(found.f.source_line(), 0u);
    EXPECT_EQ(to_string(found.f), velto::test::offset_hex(offset) + " in " + velto::test::module_path(found.module));
}

} // namespace
