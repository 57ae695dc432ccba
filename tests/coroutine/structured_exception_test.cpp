// Structured exceptions that a coroutine's body does not handle (a null write, an overflow of the
// coroutine's stack, a raised code) end the coroutine and are raised again in the context that
// resumed it, with their code, address and parameters, where a guard around the resume sees them.
#include "counting_allocator.hpp"

#include <velto/coroutine/asymmetric_coroutine.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using ints = velto::coroutines::asymmetric_coroutine<int>;

std::uintptr_t stack_pointer(const CONTEXT& c)
{
#if defined(_WIN64)
    return c.Rsp;
#else
    return c.Esp;
#endif
}

// The resuming thread's own stack, and the exception as a vectored handler saw it first, where it
// happened (vectored handlers are asked before any frame's handler).
ULONG_PTR thread_low, thread_high;
EXCEPTION_RECORD first;
bool first_on_thread_stack;
bool seen;

bool on_thread_stack(const CONTEXT& c)
{
    return stack_pointer(c) >= thread_low && stack_pointer(c) < thread_high;
}

LONG WINAPI remember_first(EXCEPTION_POINTERS* p)
{
    // C++ throws travel as structured exceptions on x86_64 (GCC's codes): not the ones watched.
    const bool cxx = (p->ExceptionRecord->ExceptionCode & 0xF0FFFFFF) == 0x20474343;
    if (!seen && !cxx) {
        seen = true;
        first = *p->ExceptionRecord;
        first_on_thread_stack = on_thread_stack(*p->ContextRecord);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The guard: the unhandled-exception filter at the start of the resuming thread, outermost of all.
// Exits with 11 when it gets the first exception unchanged on the thread's own stack, which was
// raised first on the coroutine's stack.
LONG WINAPI check_raised_again(EXCEPTION_POINTERS* p)
{
    const EXCEPTION_RECORD& r = *p->ExceptionRecord;
    bool same = seen && r.ExceptionCode == first.ExceptionCode && r.ExceptionAddress == first.ExceptionAddress &&
                r.NumberParameters == first.NumberParameters;
    for (DWORD i = 0; same && i < r.NumberParameters; ++i)
        same = r.ExceptionInformation[i] == first.ExceptionInformation[i];
    if (!same)
        std::_Exit(12);
    if (first_on_thread_stack || !on_thread_stack(*p->ContextRecord))
        std::_Exit(13);
    std::_Exit(11);
}

void watch_exceptions()
{
    GetCurrentThreadStackLimits(&thread_low, &thread_high);
    AddVectoredExceptionHandler(1, remember_first);
    SetUnhandledExceptionFilter(check_raised_again);
}

volatile int* volatile null_plus_16 = reinterpret_cast<int*>(0x10);

void null_write()
{
    *null_plus_16 = 1;
}

volatile bool deeper = true;

// Small frames, the case where Wine could not deliver the overflow at all.
__attribute__((noinline)) int recurse(volatile int* depth)
{
    volatile char frame[32] = {};
    ++*depth;
    return (deeper ? recurse(depth) : 0) + frame[0];
}

void overflow()
{
    volatile int depth = 0;
    recurse(&depth);
}

void raise_user_code()
{
    const ULONG_PTR parameters[3] = {1, 0x5EED, ~ULONG_PTR(0)};
    RaiseException(0xE0C0FFEE, 0, 3, parameters);
}

const struct fault_case {
    const char* name;
    void (*fault)();
    DWORD code;
} faults[] = {
    {"null write", null_write, EXCEPTION_ACCESS_VIOLATION},
    {"stack overflow", overflow, EXCEPTION_STACK_OVERFLOW},
    {"RaiseException", raise_user_code, 0xE0C0FFEE},
};

void (*current_fault)();

class coroutine_fault : public ::testing::TestWithParam<fault_case> {
protected:
    void SetUp() override { current_fault = GetParam().fault; }
};

TEST_P(coroutine_fault, ends_the_coroutine_and_is_raised_again_where_it_was_first_resumed)
{
    EXPECT_EXIT(
        {
            watch_exceptions();
            ints::pull_type c([](ints::push_type&) { current_fault(); });
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(11), "");
}

TEST_P(coroutine_fault, is_raised_again_where_it_was_resumed_later)
{
    EXPECT_EXIT(
        {
            watch_exceptions();
            ints::pull_type c([](ints::push_type& yield) {
                yield(1);
                current_fault();
            });
            if (c.get() == 1)
                c();
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(11), "");
}

LONG WINAPI check_raised_again_after_freeing(EXCEPTION_POINTERS* p)
{
    if (velto::test::counting_allocator::live != 0)
        std::_Exit(14);
    return check_raised_again(p);
}

TEST(coroutine_fault_while_unwinding, is_raised_again_from_the_owners_destructor_after_the_stack_is_freed)
{
    EXPECT_EXIT(
        {
            watch_exceptions();
            SetUnhandledExceptionFilter(check_raised_again_after_freeing);
            {
                ints::push_type sink(
                    [](ints::pull_type& in) {
                        struct faults_when_unwound {
                            ~faults_when_unwound() { null_write(); }
                        } local;
                        in();
                    },
                    velto::test::counting_allocator{});
                sink(1);
            }
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(11), "");
}

INSTANTIATE_TEST_SUITE_P(faults, coroutine_fault, ::testing::ValuesIn(faults),
                         [](const ::testing::TestParamInfo<fault_case>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

} // namespace
