// Checks, in a 32-bit Linux process run under qemu-i386-static, that a C++ exception leaving a context
// function of the 32-bit switch routines ends in std::terminate: the unwinder (DWARF call-frame data,
// as in the i686 Windows run-time) finds no frame information for the finish stub the function
// returns to, so the throw ends the search there and the run-time calls std::terminate, as for an
// exception leaving a thread's function. Built with -freg-struct-return so that transfer_t comes back
// in EAX:EDX, as on Windows.
#include "tests/support/i386_fake_tib.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <exception>
#include <stdexcept>

struct transfer_t {
    void* fctx;
    void* data;
};

extern "C" {
void* make_fcontext(void* top, std::size_t size, void (*fn)(transfer_t));
transfer_t jump_fcontext(void* to, void* data);
}

namespace {

void throwing_fn(transfer_t)
{
    throw std::runtime_error("left the context function");
}

} // namespace

// The routines keep the thread block's fields: %fs points at a block whose exception chain is one
// final record.
alignas(4096) unsigned char tib[0x1000];
std::uint32_t final_record[2] = {0xFFFFFFFFu, 0x0BADF00Du};

int main()
{
    const auto head = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(final_record));
    std::memcpy(tib, &head, sizeof head);
    point_fs_at(tib, sizeof tib);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::set_terminate([] { _exit(9); });
        const std::size_t size = 0x10000;
        auto* stack = static_cast<char*>(
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        jump_fcontext(make_fcontext(stack + size, size, throwing_fn), nullptr);
        _exit(42);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 9;
    std::printf("%s: an exception leaving a context function %s std::terminate (status 0x%X)\n",
                ok ? "ok" : "FAIL", ok ? "calls" : "does not call", status);
    return ok ? 0 : 1;
}
