// Stack walks from a structured exception's register context (velto_stacktrace_dump): each fault
// happens on a thread of its own, whose vectored handler walks from the context it receives and then
// ends the thread. Built without frame pointers, so that the walk cannot lean on them.
#include "test_support.hpp"

#include <tests/support/thread_block.hpp>

#include <velto/stacktrace/detail/frames.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using velto::stacktrace::native_frame_ptr_t;
using velto::test::module_of;

const native_frame_ptr_t sentinel = reinterpret_cast<native_frame_ptr_t>(std::uintptr_t{0x5EE5});

std::uintptr_t instruction_pointer(const CONTEXT& context)
{
#if defined(_WIN64)
    return static_cast<std::uintptr_t>(context.Rip);
#else
    return context.Eip;
#endif
}

using leaf_function = void (*)();
using outer_function = void (*)(leaf_function);

// The faulting thread's work and what its vectored handler found. Globals, because the handler may
// run on the little stack that an overflow leaves.
struct fault_state {
    outer_function outer;
    leaf_function leaf;
    bool raise_guard; // first give the handlers of an overflow the room the monitor keeps
    DWORD thread;
    DWORD code;
    std::uintptr_t fault_ip;
    std::size_t capacity;
    std::size_t count;
    native_frame_ptr_t frames[80];
    std::size_t count_again; // of a second walk from the same context, which the first one taught
    native_frame_ptr_t again[80];
};
fault_state fault;

// Walks from the context of the faulting thread's first exception, then ends that thread: nothing
// on it needs to run again.
LONG CALLBACK on_fault(EXCEPTION_POINTERS* exception)
{
    if (GetCurrentThreadId() != fault.thread)
        return EXCEPTION_CONTINUE_SEARCH;
    fault.code = exception->ExceptionRecord->ExceptionCode;
    fault.fault_ip = instruction_pointer(*exception->ContextRecord);
    fault.count = velto_stacktrace_impl_frames_from_context(exception->ContextRecord, fault.frames, fault.capacity);
    fault.count_again = velto_stacktrace_impl_frames_from_context(exception->ContextRecord, fault.again, fault.capacity);
    ExitThread(0);
}

[[gnu::noipa]] void commit_stack()
{
    volatile char block[64 * 1024];
    block[0] = 0;
    asm volatile("" : : "r"(&block[0]) : "memory");
}

// As the execution monitor does for the threads it watches: the stack's guard page moved 16 KiB up,
// room for the handlers of an overflow. A thread's own guard leaves them less under Wine (about
// 2 KiB on x86_64, less than the walk and the system's dispatch need together).
bool raise_stack_guard()
{
    constexpr std::size_t page = 4096;
    NT_TIB* tib = velto::test::thread_block();
    // The pages above the new guard must be the stack's already.
    commit_stack();
    char* guard = static_cast<char*>(tib->StackLimit) + 16 * 1024;
    DWORD old;
    if (!VirtualProtect(guard, page, PAGE_READWRITE | PAGE_GUARD, &old))
        return false;
    tib->StackLimit = guard + page;
    return true;
}

[[gnu::noipa]] void call_chain()
{
    fault.outer(fault.leaf);
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
}

DWORD WINAPI faulting_thread(void*)
{
    if (fault.raise_guard && !raise_stack_guard())
        return 2;
    call_chain();
    return 1;
}

// Runs outer(leaf) on a thread of its own; true when it faulted and the handler ended it.
bool run_faulting(outer_function outer, leaf_function leaf, std::size_t capacity, bool raise_guard = false)
{
    fault.outer = outer;
    fault.leaf = leaf;
    fault.raise_guard = raise_guard;
    fault.code = 0;
    fault.count = 0;
    fault.capacity = capacity;
    for (native_frame_ptr_t& f : fault.frames)
        f = sentinel;
    HANDLE thread = CreateThread(nullptr, 256 * 1024, faulting_thread, nullptr,
                                 CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &fault.thread);
    if (thread == nullptr)
        return false;
    ResumeThread(thread);
    DWORD exit_code = 1;
    const bool ended = WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &exit_code);
    CloseHandle(thread);
    fault.thread = 0;
    return ended && exit_code == 0;
}

[[gnu::noipa]] void middle(leaf_function leaf)
{
    leaf();
    asm volatile("" ::: "memory");
}

[[gnu::noipa]] void outer(leaf_function leaf)
{
    middle(leaf);
    asm volatile("" ::: "memory");
}

volatile std::uintptr_t unmapped_address = 0x10;
volatile int zero = 0;
volatile int quotient = 0;
void (*volatile null_function)() = nullptr;

[[gnu::noipa]] void write_to_unmapped()
{
    *reinterpret_cast<volatile int*>(unmapped_address) = 1;
}

[[gnu::noipa]] void divide_by_zero()
{
    quotient = 7 / zero;
}

[[gnu::noipa]] void call_null()
{
    null_function();
    asm volatile("" ::: "memory");
}

// The functions of the chain are small: an address within their first bytes lies in them.
bool inside(native_frame_ptr_t address, const void* function)
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    const auto start = reinterpret_cast<std::uintptr_t>(function);
    return a >= start && a < start + 256;
}

const void* code_of(void (*f)()) { return reinterpret_cast<const void*>(f); }
const void* code_of(void (*f)(leaf_function)) { return reinterpret_cast<const void*>(f); }

class SUITE(ContextFrames) : public testing::Test {
protected:
    void SetUp() override { handler_ = AddVectoredExceptionHandler(1, on_fault); }
    void TearDown() override { RemoveVectoredExceptionHandler(handler_); }

private:
    void* handler_ = nullptr;
};

struct fault_case {
    const char* name;
    leaf_function leaf;
    DWORD code;
    bool faults_at_null; // the fault is the call's target, not an instruction of the leaf
};

const fault_case fault_cases[] = {
    {"write to an unmapped address", write_to_unmapped, EXCEPTION_ACCESS_VIOLATION, false},
    {"integer division by zero", divide_by_zero, EXCEPTION_INT_DIVIDE_BY_ZERO, false},
    {"call through a null pointer", call_null, EXCEPTION_ACCESS_VIOLATION, true},
};

TEST_F(SUITE(ContextFrames), FaultWalksTheLeafAndItsCallersInOrder)
{
    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run_faulting(outer, c.leaf, 64));
        EXPECT_EQ(fault.code, c.code);
        ASSERT_GE(fault.count, 6u);
        ASSERT_LE(fault.count, 64u);
        EXPECT_EQ(fault.frames[fault.count], sentinel);
        // The first frame is the faulting instruction, exactly.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fault.frames[0]), fault.fault_ip);
        std::size_t i = 0;
        if (c.faults_at_null) {
            EXPECT_EQ(fault.frames[i++], nullptr);
        }
        EXPECT_TRUE(inside(fault.frames[i++], code_of(c.leaf)));
        EXPECT_TRUE(inside(fault.frames[i++], code_of(middle)));
        EXPECT_TRUE(inside(fault.frames[i++], code_of(outer)));
        EXPECT_TRUE(inside(fault.frames[i++], code_of(call_chain)));
        // Then the thread's start, in the test program.
        EXPECT_EQ(module_of(fault.frames[i]), GetModuleHandleW(nullptr));
        for (std::size_t k = 1; k < fault.count; ++k)
            EXPECT_NE(fault.frames[k], nullptr) << "frame " << k;
        // Walking again, by the steps the first walk learned, finds the same frames.
        ASSERT_EQ(fault.count_again, fault.count);
        EXPECT_TRUE(std::equal(fault.frames, fault.frames + fault.count, fault.again));
    }
}

TEST_F(SUITE(ContextFrames), CapacityBoundsTheFrames)
{
    // Capacity 0 stores nothing; 1 only the faulting instruction; 3 stops inside the chain.
    const std::size_t capacities[] = {0, 1, 3};
    for (std::size_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        ASSERT_TRUE(run_faulting(outer, write_to_unmapped, capacity));
        EXPECT_EQ(fault.count, capacity);
        EXPECT_EQ(fault.frames[capacity], sentinel);
        if (capacity >= 1) {
            EXPECT_TRUE(inside(fault.frames[0], code_of(write_to_unmapped)));
        }
        if (capacity >= 3) {
            EXPECT_TRUE(inside(fault.frames[2], code_of(outer)));
        }
    }
}

// A context of this thread that a damaged stack pointer makes unusable past its first frame.
TEST_F(SUITE(ContextFrames), UnreadableStackStopsAfterTheInstructionPointer)
{
    // A reservation: the pages below are reserved, the pages above it committed and inaccessible.
    auto* reserved = static_cast<char*>(VirtualAlloc(nullptr, 2 * 65536, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(reserved, nullptr);
    ASSERT_NE(VirtualAlloc(reserved + 65536, 65536, MEM_COMMIT, PAGE_NOACCESS), nullptr);
    const std::uintptr_t stack_pointers[] = {
        0x10,
        reinterpret_cast<std::uintptr_t>(reserved) + 4096,
        reinterpret_cast<std::uintptr_t>(reserved) + 65536 + 4096,
        ~std::uintptr_t{0} - 16,
    };
    CONTEXT context;
    RtlCaptureContext(&context);
    for (std::uintptr_t sp : stack_pointers) {
        SCOPED_TRACE(sp);
        CONTEXT damaged = context;
#if defined(_WIN64)
        damaged.Rsp = sp;
        damaged.Rbp = sp;
#else
        damaged.Esp = static_cast<DWORD>(sp);
        damaged.Ebp = static_cast<DWORD>(sp);
#endif
        native_frame_ptr_t frames[8] = {sentinel, sentinel, sentinel, sentinel, sentinel, sentinel, sentinel, sentinel};
        EXPECT_EQ(velto_stacktrace_impl_frames_from_context(&damaged, frames, 8), 1u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frames[0]), instruction_pointer(context));
        EXPECT_EQ(frames[1], sentinel);
    }
    VirtualFree(reserved, 0, MEM_RELEASE);
}

// A readable page of words that all look like return addresses, with an inaccessible page above:
// the walk follows whatever it makes of them, but never reads past the page.
TEST_F(SUITE(ContextFrames), GarbageStackEndsAtTheEndOfReadableMemory)
{
    constexpr std::size_t page = 4096;
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    const std::uintptr_t fills[] = {
        reinterpret_cast<std::uintptr_t>(code_of(middle)) + 8,
        reinterpret_cast<std::uintptr_t>(pages) + 64, // points back into the page
    };
    CONTEXT context;
    RtlCaptureContext(&context);
    for (std::uintptr_t fill : fills) {
        SCOPED_TRACE(fill);
        auto* words = reinterpret_cast<std::uintptr_t*>(pages);
        for (std::size_t i = 0; i < page / sizeof *words; ++i)
            words[i] = fill;
        for (std::size_t start : {std::size_t{0}, page / 2, page - sizeof *words}) {
            CONTEXT damaged = context;
            const auto sp = reinterpret_cast<std::uintptr_t>(pages + start);
#if defined(_WIN64)
            damaged.Rsp = sp;
            damaged.Rbp = sp;
            damaged.Rip = reinterpret_cast<std::uintptr_t>(code_of(middle)) + 8;
#else
            damaged.Esp = static_cast<DWORD>(sp);
            damaged.Ebp = static_cast<DWORD>(sp);
            damaged.Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(code_of(middle)) + 8);
#endif
            native_frame_ptr_t frames[64];
            const std::size_t count = velto_stacktrace_impl_frames_from_context(&damaged, frames, 64);
            EXPECT_GE(count, 1u);
            EXPECT_LE(count, 64u);
        }
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

volatile std::size_t recursion_limit = SIZE_MAX;

[[gnu::noipa]] std::size_t recurse(std::size_t depth)
{
    volatile char pad[192];
    pad[0] = static_cast<char>(depth);
    const std::size_t below = depth == recursion_limit ? 0 : recurse(depth + 1);
    asm volatile("" ::: "memory"); // no tail call: every level keeps its frame
    return below + static_cast<std::size_t>(pad[0]);
}

void overflow(leaf_function)
{
    recurse(0);
}

TEST_F(SUITE(ContextFrames), StackOverflowIsWalkedInTheStackThatIsLeft)
{
    ASSERT_TRUE(run_faulting(overflow, nullptr, 64, true));
    EXPECT_EQ(fault.code, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
    ASSERT_EQ(fault.count, 64u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fault.frames[0]), fault.fault_ip);
    for (std::size_t i = 0; i < fault.count; ++i)
        EXPECT_TRUE(inside(fault.frames[i], reinterpret_cast<const void*>(&recurse))) << "frame " << i;
}

} // namespace
