// Traces recorded at throw: what the handlers of caught, nested and rethrown exceptions get, the
// per-thread switch, the store's memory and its failures.
#include "test_support.hpp"

#include <tests/support/import_patch.hpp>
#include <velto/stacktrace/stacktrace.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using velto::stacktrace::native_frame_ptr_t;
using velto::stacktrace::trace;
using velto::test::module_of;

struct error {
    int id;
};

// noinline keeps each throwing function a frame of its own, and the 256-byte alignment starts each
// at a known boundary, so has_frame_in can tell by address alone which function a return address
// lies in.
[[gnu::noinline, gnu::aligned(256)]] void throw_first(int id)
{
    throw error{id};
}

[[gnu::noinline, gnu::aligned(256)]] void throw_second(int id)
{
    throw error{id};
}

// Thrown from by one test alone, so that its first throw is the first walk over its frames.
[[gnu::noinline, gnu::aligned(256)]] void throw_once_more(int id)
{
    throw error{id};
}

// Gives the rethrow a frame of its own, so a test can see whether a trace was recorded where an
// exception_ptr is rethrown rather than where its object was first thrown.
[[gnu::noinline, gnu::aligned(256)]] void rethrow_elsewhere(const std::exception_ptr& p)
{
    std::rethrow_exception(p);
}

const native_frame_ptr_t* current_block()
{
    // The tests expect a null-terminated array of return addresses for the exception of the
    // innermost active handler, and null once no handler is active.
    return velto_stacktrace_impl_current_exception_stacktrace();
}

HMODULE recording_library()
{
    // The module holding the hook that records at throw: frames in it must not appear in a trace,
    // and the heap fixture patches its imports.
    return module_of(reinterpret_cast<const void*>(&velto_stacktrace_impl_current_exception_stacktrace));
}

std::vector<native_frame_ptr_t> contents(const native_frame_ptr_t* block)
{
    std::vector<native_frame_ptr_t> frames;
    // A null block gives an empty vector. The 1024 cap bounds the walk when no terminator is
    // found, which expect_trace_of_throw_first then reports.
    for (std::size_t i = 0; block != nullptr && block[i] != nullptr && i < 1024; ++i)
        frames.push_back(block[i]);
    return frames;
}

// Whether a return address of the block lies in `function`: one of the throwing functions above,
// each shorter than its 256-byte alignment, so that a return address just past its last call still
// falls below the next function.
template <class F>
bool has_frame_in(const native_frame_ptr_t* block, F* function)
{
    const auto start = reinterpret_cast<std::uintptr_t>(function);
    for (native_frame_ptr_t f : contents(block)) {
        const auto address = reinterpret_cast<std::uintptr_t>(f);
        // The bound is strict at the start because a return address follows a call, so it never
        // equals the entry. With the function at 0x1000, an address of 0x1010 matches, while
        // 0x1100 lies in the next 256-byte slot and does not.
        if (address > start && address < start + 256)
            return true;
    }
    return false;
}

void expect_trace_of_throw_first(const native_frame_ptr_t* block)
{
    ASSERT_NE(block, nullptr);
    const std::vector<native_frame_ptr_t> frames = contents(block);
    // Reaching the 1024 cap means the walk in contents never met the null terminator.
    ASSERT_LT(frames.size(), 1024u) << "no null terminator";
    EXPECT_TRUE(has_frame_in(block, &throw_first));
    // The innermost frames of the capture (collect, the recording hook) are skipped.
    const HMODULE capture = module_of(reinterpret_cast<const void*>(&velto::stacktrace::detail::this_thread_frames::collect));
    for (native_frame_ptr_t f : frames) {
        EXPECT_NE(module_of(f), recording_library());
        EXPECT_NE(module_of(f), capture);
    }
}

TEST(SUITE(AtThrow), HandlerGetsTheTraceOfItsThrow)
{
    try {
        throw_first(1);
    } catch (const error&) {
        const native_frame_ptr_t* block = current_block();
        expect_trace_of_throw_first(block);
        // from_current_exception must give the raw block's addresses, in the same order and with
        // no frame added or dropped.
        const trace t = trace::from_current_exception();
        EXPECT_EQ(t.size(), contents(block).size());
        EXPECT_TRUE(std::equal(t.begin(), t.end(), contents(block).begin(),
                               [](velto::stacktrace::frame f, native_frame_ptr_t p) { return f.address() == p; }));
    }
}

// The first throw from a place walks the stack by its unwind data; later ones by the steps that
// walk learned. Both record the same frames.
TEST(SUITE(AtThrow), RepeatedThrowRecordsTheSameFrames)
{
    std::vector<native_frame_ptr_t> first;
    // Round 0 is the first walk over throw_once_more's frames; rounds 1 and 2 must record exactly
    // the vector kept from round 0.
    for (int round = 0; round < 3; ++round) {
        try {
            throw_once_more(round);
        } catch (const error&) {
            const std::vector<native_frame_ptr_t> frames = contents(current_block());
            EXPECT_TRUE(has_frame_in(current_block(), &throw_once_more));
            if (round == 0)
                first = frames;
            else
                EXPECT_EQ(frames, first) << "round " << round;
        }
    }
}

TEST(SUITE(AtThrow), NothingOutsideAHandler)
{
    try {
        throw_first(1);
    } catch (const error&) {
    }
    // The handler ended before this line, so neither the raw block nor the trace may report the
    // handled exception.
    EXPECT_EQ(current_block(), nullptr);
    EXPECT_TRUE(trace::from_current_exception().empty());
}

TEST(SUITE(AtThrow), NestedThrowsEachHaveTheirTrace)
{
    try {
        throw_first(1);
    } catch (const error&) {
        const native_frame_ptr_t* outer = current_block();
        expect_trace_of_throw_first(outer);
        try {
            throw_second(2);
        } catch (const error&) {
            const native_frame_ptr_t* inner = current_block();
            ASSERT_NE(inner, nullptr);
            // The inner throw gets a block of its own and must not overwrite the outer handler's
            // block.
            EXPECT_NE(inner, outer);
            EXPECT_TRUE(has_frame_in(inner, &throw_second));
            EXPECT_FALSE(has_frame_in(inner, &throw_first));
        }
        // Back in the outer handler once the inner one has ended.
        EXPECT_EQ(current_block(), outer);
        EXPECT_TRUE(has_frame_in(outer, &throw_first));
    }
}

TEST(SUITE(AtThrow), RethrowKeepsTheTraceOfTheFirstThrow)
{
    const native_frame_ptr_t* first = nullptr;
    std::vector<native_frame_ptr_t> recorded;
    try {
        try {
            throw_first(1);
        } catch (const error&) {
            first = current_block();
            recorded = contents(first);
            // A bare throw rethrows the same object, and the outer handler must see the same block
            // pointer with the same frames.
            throw;
        }
    } catch (const error&) {
        EXPECT_EQ(current_block(), first);
        EXPECT_EQ(contents(current_block()), recorded);
        try {
            // rethrow_exception of the exception still being handled must leave the recorded
            // frames unchanged.
            std::rethrow_exception(std::current_exception());
        } catch (const error&) {
            EXPECT_EQ(contents(current_block()), recorded);
        }
    }
}

TEST(SUITE(AtThrow), RethrownExceptionPointerIsRecordedWhereItIsRethrown)
{
    std::exception_ptr saved;
    try {
        throw_first(1);
    } catch (...) {
        // saved keeps the object alive after the handler ends, so the later rethrow runs outside
        // any handler of it.
        saved = std::current_exception();
    }
    try {
        rethrow_elsewhere(saved);
    } catch (const error& e) {
        EXPECT_EQ(e.id, 1);
        const native_frame_ptr_t* block = current_block();
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(has_frame_in(block, &rethrow_elsewhere));
        // Here the trace is the rethrow's, so throw_first's frame must be absent.
        EXPECT_FALSE(has_frame_in(block, &throw_first));
    }
}

TEST(SUITE(AtThrow), SwitchedOffThreadsRecordNothing)
{
    // An older entry's object stays alive, so the new exception cannot take its address.
    std::exception_ptr older;
    try {
        throw_first(1);
    } catch (...) {
        older = std::current_exception();
    }
    bool* capture = velto_stacktrace_impl_ref_capture_stacktraces_at_throw();
    ASSERT_TRUE(*capture);
    *capture = false;
    EXPECT_FALSE(velto::stacktrace::this_thread::get_capture_stacktraces_at_throw());

    // The switch is per thread.
    std::thread([] {
        EXPECT_TRUE(velto::stacktrace::this_thread::get_capture_stacktraces_at_throw());
        try {
            throw_first(2);
        } catch (const error&) {
            EXPECT_NE(current_block(), nullptr);
        }
    }).join();

    try {
        throw_second(3);
    } catch (const error&) {
        // With the switch off, the handler gets no block at all, not an empty one.
        EXPECT_EQ(current_block(), nullptr);
    }
    velto::stacktrace::this_thread::set_capture_stacktraces_at_throw(true);
    EXPECT_TRUE(*capture);
    try {
        throw_second(4);
    } catch (const error&) {
        EXPECT_TRUE(has_frame_in(current_block(), &throw_second));
    }
}

TEST(SUITE(AtThrow), AssertNoPendingTracesHasNoEffect)
{
    // Called both with no handler active and inside one; in neither case may it change the current
    // block or its frames.
    velto::stacktrace::impl::assert_no_pending_traces();
    try {
        throw_first(1);
    } catch (const error&) {
        const native_frame_ptr_t* block = current_block();
        velto::stacktrace::impl::assert_no_pending_traces();
        EXPECT_EQ(current_block(), block);
        expect_trace_of_throw_first(block);
    }
}

// The recording library's heap calls, watched or made to fail from the test.
std::mutex heap_lock;
// Blocks the recording library passed to HeapFree. heap_lock guards the set because worker threads
// add to it while the test thread reads it.
std::set<const void*> freed;
// The real heap functions, taken from the patches in SetUp, to which the hooks forward every call
// they do not fail.
decltype(&HeapFree) real_heap_free = nullptr;
decltype(&HeapAlloc) real_heap_alloc = nullptr;
decltype(&HeapReAlloc) real_heap_realloc = nullptr;
// Atomic because they are set on one thread and read by hooks that run on any thread.
std::atomic<bool> fail_block_allocation{false};
std::atomic<bool> fail_resize{false};

BOOL WINAPI watched_free(HANDLE heap, DWORD flags, LPVOID block)
{
    {
        std::lock_guard<std::mutex> guard(heap_lock);
        freed.insert(block);
    }
    return real_heap_free(heap, flags, block);
}

bool was_freed(const void* block)
{
    std::lock_guard<std::mutex> guard(heap_lock);
    return freed.count(block) != 0;
}

LPVOID WINAPI failing_alloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    // Trace blocks are the only allocations of a page or more.
    if (fail_block_allocation && size >= 4096)
        return nullptr;
    // Smaller allocations and non-failing runs go through unchanged.
    return real_heap_alloc(heap, flags, size);
}

LPVOID WINAPI failing_realloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size)
{
    // Fails every resize, whether it grows or shrinks the store.
    if (fail_resize)
        return nullptr;
    return real_heap_realloc(heap, flags, block, size);
}

class SUITE(AtThrowMemory) : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the previous test's freed set and failure flags before the patches go in, so
        // nothing carries over between tests.
        freed.clear();
        fail_block_allocation = false;
        fail_resize = false;
        // Only the recording library's imports are patched, so heap calls made by the test code
        // itself are neither watched nor failed.
        free_patch_ = std::make_unique<velto::test::import_patch>(recording_library(), "kernel32.dll", "HeapFree",
                                                                  &watched_free);
        alloc_patch_ = std::make_unique<velto::test::import_patch>(recording_library(), "kernel32.dll", "HeapAlloc",
                                                                   &failing_alloc);
        realloc_patch_ = std::make_unique<velto::test::import_patch>(recording_library(), "kernel32.dll",
                                                                     "HeapReAlloc", &failing_realloc);
        real_heap_free = free_patch_->original<decltype(HeapFree)>();
        real_heap_alloc = alloc_patch_->original<decltype(HeapAlloc)>();
        real_heap_realloc = realloc_patch_->original<decltype(HeapReAlloc)>();
    }

    // Leaves the thread's store with two entries; returns their trace blocks.
    static std::pair<const native_frame_ptr_t*, const native_frame_ptr_t*> nest_two()
    {
        // A member stays null when no block was recorded for that throw. The pointers are only
        // compared after both handlers end, never read.
        std::pair<const native_frame_ptr_t*, const native_frame_ptr_t*> blocks{};
        try {
            throw_first(1);
        } catch (const error&) {
            blocks.first = current_block();
            try {
                throw_second(2);
            } catch (const error&) {
                blocks.second = current_block();
            }
        }
        return blocks;
    }

private:
    std::unique_ptr<velto::test::import_patch> free_patch_, alloc_patch_, realloc_patch_;
};

TEST_F(SUITE(AtThrowMemory), ThrowOutsideHandlersDropsTheRestOfTheChain)
{
    const auto [outer, inner] = nest_two();
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // After nest_two both handlers have ended, but the store still holds the inner block.
    EXPECT_FALSE(was_freed(inner));
    try {
        // A throw with no handler active drops every entry after the first: the inner block is
        // freed, and the outer one is reused for this throw.
        throw_second(3);
    } catch (const error&) {
        EXPECT_TRUE(was_freed(inner));
        EXPECT_FALSE(was_freed(outer));
        // The first entry's block is reused.
        EXPECT_EQ(current_block(), outer);
        EXPECT_TRUE(has_frame_in(current_block(), &throw_second));
    }
}

TEST_F(SUITE(AtThrowMemory), ThreadEndFreesItsTraces)
{
    std::pair<const native_frame_ptr_t*, const native_frame_ptr_t*> blocks{};
    // The pointers outlive the thread only for comparison with the freed set: ending the thread
    // must free both blocks.
    std::thread([&] { blocks = nest_two(); }).join();
    ASSERT_NE(blocks.first, nullptr);
    ASSERT_NE(blocks.second, nullptr);
    EXPECT_TRUE(was_freed(blocks.first));
    EXPECT_TRUE(was_freed(blocks.second));
}

TEST_F(SUITE(AtThrowMemory), FailedTraceAllocationLeavesTheEntryWithoutTrace)
{
    std::thread([] {
        // Set inside the thread so that the failed allocation is this thread's first trace block.
        // The entry then has no trace, and the next throw, once the flag is cleared, must record
        // normally.
        fail_block_allocation = true;
        try {
            throw_first(1);
        } catch (const error&) {
            EXPECT_EQ(current_block(), nullptr);
        }
        fail_block_allocation = false;
        try {
            throw_first(2);
        } catch (const error&) {
            expect_trace_of_throw_first(current_block());
        }
    }).join();
}

TEST_F(SUITE(AtThrowMemory), FailedGrowthKeepsTheOlderEntries)
{
    std::thread([] {
        try {
            throw_first(1);
        } catch (const error&) {
            const native_frame_ptr_t* outer = current_block();
            ASSERT_NE(outer, nullptr);
            // While the outer handler is still active, the store cannot grow for the inner throw:
            // the inner handler gets null, and the outer entry stays as it was.
            fail_resize = true;
            try {
                throw_second(2);
            } catch (const error&) {
                EXPECT_EQ(current_block(), nullptr);
            }
            fail_resize = false;
            EXPECT_EQ(current_block(), outer);
            EXPECT_TRUE(has_frame_in(outer, &throw_first));
        }
    }).join();
}

TEST_F(SUITE(AtThrowMemory), FailedShrinkGivesUpTheNewSlot)
{
    std::thread([] {
        const auto [outer, inner] = nest_two();
        ASSERT_NE(inner, nullptr);
        // The store holds two entries, so this throw outside the handlers must shrink it. With the
        // shrink failing, both blocks are freed and this handler gets null, and the next throw
        // must still be recorded.
        fail_resize = true;
        try {
            throw_second(3);
        } catch (const error&) {
            EXPECT_EQ(current_block(), nullptr);
            EXPECT_TRUE(was_freed(outer));
            EXPECT_TRUE(was_freed(inner));
        }
        fail_resize = false;
        try {
            throw_first(4);
        } catch (const error&) {
            expect_trace_of_throw_first(current_block());
        }
    }).join();
}

TEST(SUITE(AtThrow), ManyThreadsThrowAtOnce)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // 8 threads each nest a throw 200 times. Mismatches are counted in the atomic and checked
    // once, after every thread has joined.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 200; ++i) {
                try {
                    throw_first(t);
                } catch (const error& e) {
                    const native_frame_ptr_t* outer = current_block();
                    // Each thread throws its own index, so a wrong id would mean the handler saw
                    // another thread's exception.
                    if (e.id != t || !has_frame_in(outer, &throw_first))
                        ++failures;
                    try {
                        throw_second(t);
                    } catch (const error&) {
                        if (!has_frame_in(current_block(), &throw_second))
                            ++failures;
                    }
                    // Once the inner handler ends, the outer handler's block must be current
                    // again, just as in the single-threaded test.
                    if (current_block() != outer)
                        ++failures;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
