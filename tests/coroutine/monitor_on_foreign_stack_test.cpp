// The execution monitor called on stacks that are not a thread's own: a context on memory of any
// kind, a coroutine on a stack its allocator cut from one block. Memory outside the thread's own
// stack keeps its protection, and the thread block keeps the stack description its owner gave it.
#include <tests/support/thread_block.hpp>

#include <velto/context/detail/fcontext.hpp>
#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ctx = velto::context::detail;

// The protection of every committed page of the allocation (reservation, image or heap segment)
// that holds p. A heap may commit more pages meanwhile; pages committed before keep their protection.
std::map<const char*, DWORD> page_protections(const void* p)
{
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(p, &info, sizeof info);
    void* const allocation = info.AllocationBase;
    std::map<const char*, DWORD> pages;
    for (const char* at = static_cast<const char*>(allocation);
         VirtualQuery(at, &info, sizeof info) != 0 && info.AllocationBase == allocation; at += info.RegionSize)
        if (info.State == MEM_COMMIT)
            for (std::size_t offset = 0; offset < info.RegionSize; offset += 4096)
                pages[at + offset] = info.Protect;
    return pages;
}

// The pages whose protection changed, as text.
std::string changed_pages(const std::map<const char*, DWORD>& before, const std::map<const char*, DWORD>& after)
{
    std::string out;
    char line[96];
    for (const auto& [page, protect] : before) {
        const auto now = after.find(page);
        if (now != after.end() && now->second != protect) {
            std::snprintf(line, sizeof line, "%p: protection %lx became %lx\n", static_cast<const void*>(page),
                          protect, now->second);
            out += line;
        }
    }
    return out;
}

// The thread block's description of the running stack.
struct stack_description {
    void* deallocation;
    void* limit;
    void* base;
    bool operator==(const stack_description& o) const
    {
        return deallocation == o.deallocation && limit == o.limit && base == o.base;
    }
};

stack_description described_stack()
{
    const NT_TIB* tib = velto::test::thread_block();
    return {velto::test::deallocation_stack(), tib->StackLimit, tib->StackBase};
}

struct monitored_run {
    stack_description before;
    stack_description after;
    int result = 0;
};

// Runs a monitored call and records the thread block's description around it.
void run_monitored(monitored_run& run)
{
    velto::execution_monitor monitor; // catch_system_errors is on by default
    run.before = described_stack();
    run.result = monitor.execute([] { return 7; });
    run.after = described_stack();
}

void context_body(ctx::transfer_t t)
{
    run_monitored(*static_cast<monitored_run*>(t.data));
    ctx::jump_fcontext(t.fctx, nullptr);
}

alignas(16) char image_stack[192 * 1024];

struct stack_case {
    const char* name;
    // The stack's lowest address and size; `keep` owns what must outlive the run.
    char* (*make)(std::size_t& size, std::shared_ptr<void>& keep);
};

const stack_case stack_cases[] = {
    {"an array in the program's image",
     [](std::size_t& size, std::shared_ptr<void>&) {
         size = sizeof image_stack;
         return image_stack;
     }},
    {"a heap block",
     [](std::size_t& size, std::shared_ptr<void>& keep) {
         size = 192 * 1024;
         keep = std::shared_ptr<char>(new char[size], std::default_delete<char[]>());
         return static_cast<char*>(keep.get());
     }},
    {"the middle of a larger reservation",
     [](std::size_t& size, std::shared_ptr<void>& keep) {
         void* block = VirtualAlloc(nullptr, 1024 * 1024, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
         keep = std::shared_ptr<void>(block, [](void* p) { VirtualFree(p, 0, MEM_RELEASE); });
         size = 256 * 1024;
         return static_cast<char*>(block) + 384 * 1024;
     }},
};

TEST(monitor_on_foreign_stack, a_context_on_any_memory_keeps_its_surroundings)
{
    for (const stack_case& c : stack_cases) {
        std::size_t size = 0;
        std::shared_ptr<void> keep;
        char* bottom = c.make(size, keep);
        const auto before = page_protections(bottom);

        monitored_run run;
        ctx::fcontext_t f = ctx::make_fcontext(bottom + size, size, &context_body);
        ctx::jump_fcontext(f, &run);

        EXPECT_EQ(run.result, 7) << c.name;
        EXPECT_TRUE(run.after == run.before) << c.name << ": the stack limit moved from " << run.before.limit
                                             << " to " << run.after.limit;
        EXPECT_EQ(changed_pages(before, page_protections(bottom)), "") << c.name;
    }
}

// Serves every stack from one vector, as allocators that carve stacks out of a pool do.
struct vector_stack_allocator {
    std::vector<char>* pool;
    velto::coroutines::stack_context allocate()
    {
        velto::coroutines::stack_context s;
        s.size = pool->size() / 2;
        s.sp = pool->data() + pool->size(); // the upper half: the lower half is someone else's
        return s;
    }
    void deallocate(velto::coroutines::stack_context&) noexcept {}
};

TEST(monitor_on_foreign_stack, a_coroutine_on_a_pooled_stack_keeps_the_pool_as_it_was)
{
    using ints = velto::coroutines::asymmetric_coroutine<int>;
    std::vector<char> pool(512 * 1024);
    const auto before = page_protections(pool.data());
    monitored_run run;
    {
        ints::pull_type c([&run](ints::push_type& yield) { run_monitored(run); yield(1); },
                          vector_stack_allocator{&pool});
        EXPECT_EQ(c.get(), 1);
    }
    EXPECT_EQ(run.result, 7);
    EXPECT_TRUE(run.after == run.before) << "the stack limit moved from " << run.before.limit << " to "
                                         << run.after.limit;
    EXPECT_EQ(changed_pages(before, page_protections(pool.data())), "");
}

} // namespace
