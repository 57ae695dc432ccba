// What a fault leaves behind once the guard has abandoned the frames between the fault and itself:
// the thread's stack guard and the C++ run-time's record of exceptions must be as before the call.
#include "report.hpp"

#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <thread>

namespace {

using velto::execution_exception;
using velto::execution_monitor;
using velto::test::report;
using velto::test::report_of;

__attribute__((noipa)) void write_at(std::uintptr_t address)
{
    *reinterpret_cast<volatile int*>(address) = 1;
}

int fault()
{
    write_at(0x10);
    return 0;
}

// Never reached: keeps the compiler from seeing an endless recursion.
volatile int bottom = -1;

__attribute__((noipa)) int recurse(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == bottom)
        return 0;
    return recurse(depth + 1) + frame[0];
}

int overflow()
{
    return recurse(0);
}

TEST(AbandonedFrames, StackOverflowIsReportedAgainAndAgain)
{
    execution_monitor monitor;
    for (int i = 0; i < 3; ++i) {
        report r = report_of(monitor, &overflow);
        EXPECT_EQ(r.code, execution_exception::os_fatal_error) << i;
        EXPECT_EQ(r.message, "stack overflow") << i;
    }
    EXPECT_EQ(report_of(&overflow).message, "stack overflow");
    EXPECT_EQ(monitor.execute([] { return 4; }), 4);
}

TEST(AbandonedFrames, StackOverflowOnAnotherThread)
{
    report first;
    report second;
    std::thread other([&] {
        first = report_of(&overflow);
        second = report_of(&overflow);
    });
    other.join();
    EXPECT_EQ(first.message, "stack overflow");
    EXPECT_EQ(second.message, "stack overflow");
}

TEST(AbandonedFrames, FaultOnAnotherThread)
{
    report r;
    std::thread other([&] { r = report_of(&fault); });
    other.join();
    EXPECT_EQ(r.code, execution_exception::os_fatal_error);
    EXPECT_EQ(r.message, "memory access violation occurred at address 0x10, while attempting to  write to an "
                         "inaccessible (or protected) address");
}

// Counts its live objects, to show whether an abandoned exception was destroyed.
struct counted {
    static inline int alive = 0;
    counted() { ++alive; }
    counted(const counted&) { ++alive; }
    ~counted() { --alive; }
};

int fault_in_catch_block()
{
    try {
        throw counted();
    } catch (const counted&) {
        return fault();
    }
}

TEST(AbandonedFrames, FaultInACatchBlockEndsThatBlock)
{
    counted::alive = 0;
    EXPECT_EQ(report_of(&fault_in_catch_block).code, execution_exception::os_fatal_error);
    EXPECT_EQ(std::current_exception(), nullptr);
    // The abandoned exception was the catch block's alone: it is gone.
    EXPECT_EQ(counted::alive, 0);
}

TEST(AbandonedFrames, FaultInACatchBlockOnThreadsOneAfterAnother)
{
    // Each thread's record of exceptions is its own: the monitor finds it on the thread's first call
    // and keeps it for that thread alone.
    for (int i = 0; i < 3; ++i) {
        counted::alive = 0;
        report r;
        bool clean = false;
        std::thread other([&] {
            r = report_of(&fault_in_catch_block);
            clean = std::current_exception() == nullptr && std::uncaught_exceptions() == 0;
        });
        other.join();
        EXPECT_EQ(r.code, execution_exception::os_fatal_error) << "thread " << i;
        EXPECT_TRUE(clean) << "thread " << i;
        EXPECT_EQ(counted::alive, 0) << "thread " << i;
    }
}

TEST(AbandonedFrames, AnExceptionHeldElsewhereOutlivesTheAbandonedBlock)
{
    counted::alive = 0;
    std::exception_ptr kept;
    report_of([&kept] {
        try {
            throw counted();
        } catch (const counted&) {
            kept = std::current_exception();
            return fault();
        }
    });
    EXPECT_EQ(std::current_exception(), nullptr);
    EXPECT_EQ(counted::alive, 1);
    kept = nullptr;
    EXPECT_EQ(counted::alive, 0);
}

TEST(AbandonedFrames, TheCallersOwnCatchBlockStays)
{
    try {
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
        EXPECT_EQ(report_of(&fault_in_catch_block).code, execution_exception::os_fatal_error);
        // A bare throw rethrows the exception of this block, not the abandoned one.
        try {
            throw;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "outer");
        } catch (...) {
            ADD_FAILURE() << "throw; rethrew another exception";
        }
    }
    EXPECT_EQ(std::current_exception(), nullptr);
}

struct faults_when_destroyed {
    ~faults_when_destroyed() { write_at(0x10); }
};

int fault_while_unwinding()
{
    faults_when_destroyed f;
    throw 1;
}

TEST(AbandonedFrames, FaultInADestructorDuringUnwinding)
{
    EXPECT_EQ(report_of(&fault_while_unwinding).code, execution_exception::os_fatal_error);
    EXPECT_EQ(std::uncaught_exceptions(), 0);
}

// Runs the monitor while an exception unwinds through it: the count of exceptions in flight comes
// back to that one.
struct monitors_when_destroyed {
    int* in_flight_after;
    ~monitors_when_destroyed()
    {
        report_of(&fault_while_unwinding);
        *in_flight_after = std::uncaught_exceptions();
    }
};

TEST(AbandonedFrames, ExceptionsInFlightComeBackToTheirCountAtTheStart)
{
    int in_flight_after = -1;
    try {
        monitors_when_destroyed m{&in_flight_after};
        throw 2;
    } catch (int) {
    }
    EXPECT_EQ(in_flight_after, 1);
    EXPECT_EQ(std::uncaught_exceptions(), 0);
}

} // namespace
