// The registry's lock as the DLL runs it: the reader and writer limits and writer preference, seen
// through the registry's own imports. A lookup of an absent key holds the shared lock while it
// allocates its exception; a fake of that allocation can keep it there, parked on a fiber of the
// test thread, so that thousands of readers hold the lock at once without thousands of threads.
// Fakes of the two semaphore waits count the threads asleep in the lock.
#include "marks.hpp"

#include <velto/type_erasure/function_registry.hpp>
#include <tests/support/import_patch.hpp>
#include <tests/support/eventually.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace {

using velto::test::eventually;
using velto::type_erasure::bad_any_cast;
using velto::type_erasure::detail::key_type;
using velto::type_erasure::detail::lookup_function_impl;
using velto::type_erasure::detail::register_function_impl;
using velto::test::import_patch;

template <int N>
struct lock_tag {};
template <int N>
struct writer_tag {};

const auto& fn = marks::functions<4>();

HMODULE registry_dll() { return GetModuleHandleW(L"velto_type_erasure.dll"); }

// Operations run on fibers of the test thread. One that reaches the faked allocation parks there,
// still inside the registry, and the test thread goes on; resume_all lets the parked ones finish.
class parked_readers {
public:
    // capacity: how many readers will be added (the fibers keep pointers into their records).
    explicit parked_readers(std::size_t capacity) : main_(ConvertThreadToFiber(nullptr)), thread_(GetCurrentThreadId())
    {
        fibers_.reserve(capacity);
        current = this;
    }

    ~parked_readers()
    {
        resume_all();
        for (fiber& f : fibers_)
            DeleteFiber(f.handle);
        ConvertFiberToThread();
        current = nullptr;
    }

    parked_readers(const parked_readers&) = delete;
    parked_readers& operator=(const parked_readers&) = delete;

    // Starts a lookup of an absent key; it returns once the lookup holds the shared lock and is parked.
    void add(const key_type& absent)
    {
        ASSERT_LT(fibers_.size(), fibers_.capacity());
        fibers_.push_back({nullptr, absent, false});
        fiber& f = fibers_.back();
        // A small stack: a throw and its catch need little (Wine still reserves 1 MiB for each).
        f.handle = CreateFiberEx(0, 128 * 1024, 0, &run, &f);
        ASSERT_NE(f.handle, nullptr);
        enter(f);
    }

    std::size_t parked() const
    {
        std::size_t n = 0;
        for (const fiber& f : fibers_)
            n += !f.finished;
        return n;
    }

    void resume_all()
    {
        for (fiber& f : fibers_)
            if (!f.finished)
                enter(f);
    }

    // The faked allocation parks the fibers of this set; every other caller passes straight through.
    static void* allocate_exception(std::size_t size)
    {
        parked_readers* self = current;
        if (self != nullptr && self->on_fiber_ && GetCurrentThreadId() == self->thread_)
            SwitchToFiber(self->main_);
        return real_allocate(size);
    }

    static inline void* (*real_allocate)(std::size_t) = nullptr;

private:
    struct fiber {
        void* handle;
        key_type key;
        bool finished;
    };

    void enter(fiber& f)
    {
        on_fiber_ = true;
        SwitchToFiber(f.handle);
        on_fiber_ = false;
    }

    static void WINAPI run(void* p)
    {
        auto* f = static_cast<fiber*>(p);
        try {
            lookup_function_impl(f->key);
            ADD_FAILURE() << "an absent key was found";
        } catch (const bad_any_cast&) {
        } catch (...) {
            ADD_FAILURE() << "a parked lookup ended in another exception";
        }
        f->finished = true;
        SwitchToFiber(current->main_); // a fiber's function must never return
    }

    static inline parked_readers* current = nullptr;

    void* main_;
    DWORD thread_;
    bool on_fiber_ = false;
    std::vector<fiber> fibers_;
};

// Threads asleep in the lock: readers in the single wait, writers in the double one.
std::atomic<int> readers_asleep{0}, writers_asleep{0};
decltype(&WaitForSingleObjectEx) real_wait_single = nullptr;
decltype(&WaitForMultipleObjectsEx) real_wait_multiple = nullptr;

DWORD WINAPI counting_wait_single(HANDLE h, DWORD ms, BOOL alertable)
{
    ++readers_asleep;
    DWORD r = real_wait_single(h, ms, alertable);
    --readers_asleep;
    return r;
}

DWORD WINAPI counting_wait_multiple(DWORD n, const HANDLE* h, BOOL all, DWORD ms, BOOL alertable)
{
    ++writers_asleep;
    DWORD r = real_wait_multiple(n, h, all, ms, alertable);
    --writers_asleep;
    return r;
}

class RegistryLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry exists before the fakes go in.
        register_function_impl(present, fn[0]);
        parked_readers::real_allocate = allocate.original<void*(std::size_t)>();
        real_wait_single = wait_single.original<DWORD WINAPI(HANDLE, DWORD, BOOL)>();
        real_wait_multiple = wait_multiple.original<DWORD WINAPI(DWORD, const HANDLE*, BOOL, DWORD, BOOL)>();
        readers_asleep = 0;
        writers_asleep = 0;
    }

    const key_type present{&typeid(lock_tag<0>)};
    const key_type absent{&typeid(lock_tag<1>)};
    import_patch allocate{registry_dll(), "libstdc++-6.dll", "__cxa_allocate_exception",
                          &parked_readers::allocate_exception};
    import_patch wait_single{registry_dll(), "kernel32.dll", "WaitForSingleObjectEx", &counting_wait_single};
    import_patch wait_multiple{registry_dll(), "kernel32.dll", "WaitForMultipleObjectsEx", &counting_wait_multiple};
};

} // namespace

TEST_F(RegistryLock, TwoThousandFortyEighthReaderIsRefused)
{
    {
        parked_readers readers(2047);
        for (int i = 0; i < 2047; ++i)
            readers.add(absent);
        ASSERT_EQ(readers.parked(), 2047u);
        EXPECT_THROW(lookup_function_impl(present), velto::lock_error);
    }
    // Every parked reader finished with its bad_any_cast, and the refused one left no trace: the lock
    // is free for a writer and for readers. The key written is one of this test's own: the registry
    // lives as long as the process, and the other tests need `absent` absent.
    const key_type written{&typeid(lock_tag<4>)};
    register_function_impl(written, fn[1]);
    EXPECT_EQ(lookup_function_impl(written), fn[1]);
    EXPECT_EQ(lookup_function_impl(present), fn[0]);
    EXPECT_EQ(readers_asleep, 0);
    EXPECT_EQ(writers_asleep, 0);
}

TEST_F(RegistryLock, HundredTwentyEighthWaitingWriterIsRefused)
{
    constexpr int writer_threads = 127;
    std::vector<key_type> keys;
    for (const std::type_info* type : marks::types<writer_tag, writer_threads>())
        keys.push_back({type});
    std::vector<std::thread> writers;
    std::atomic<int> done{0};
    {
        parked_readers reader(1);
        reader.add(absent);
        for (int i = 0; i < writer_threads; ++i)
            writers.emplace_back([&, i] {
                register_function_impl(keys[i], fn[2]);
                ++done;
            });
        // Failures below still let the writers in and join them: a test must not leave threads behind.
        if (eventually([&] { return writers_asleep == writer_threads; }))
            EXPECT_THROW(register_function_impl(keys[0], fn[3]), velto::lock_error);
        else
            ADD_FAILURE() << writers_asleep << " writers asleep";
        EXPECT_EQ(done, 0) << "a writer got in while a reader held the lock";
    }
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(done, writer_threads);
    for (const key_type& k : keys)
        EXPECT_EQ(lookup_function_impl(k), fn[2]) << "the refused registration must not have replaced it";
}

TEST_F(RegistryLock, ArrivingReadersWaitWhileAWriterWaits)
{
    const key_type written{&typeid(lock_tag<3>)};
    std::atomic<bool> writer_done{false}, reader_done{false};
    std::thread writer, late_reader;
    {
        parked_readers reader(1);
        reader.add(absent);
        writer = std::thread([&] {
            register_function_impl(written, fn[1]);
            writer_done = true;
        });
        EXPECT_TRUE(eventually([&] { return writers_asleep == 1; })) << "the writer did not wait";
        // Only a reader holds the lock, yet a new reader must queue behind the waiting writer.
        late_reader = std::thread([&] {
            lookup_function_impl(present);
            reader_done = true;
        });
        EXPECT_TRUE(eventually([&] { return readers_asleep == 1; })) << "the reader did not wait";
        EXPECT_FALSE(reader_done);
        EXPECT_FALSE(writer_done);
    }
    writer.join();
    late_reader.join();
    EXPECT_TRUE(writer_done);
    EXPECT_TRUE(reader_done);
    EXPECT_EQ(lookup_function_impl(written), fn[1]);
}
