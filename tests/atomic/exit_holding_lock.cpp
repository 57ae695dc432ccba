// Helper of the exit clean-up test: ends the process while another thread holds a bucket lock, after
// the clean-up has been registered. The process must still end.
#include <velto/atomic/detail/lock_pool.hpp>

#include <windows.h>

#include <thread>

namespace lock_pool = velto::atomics::detail::lock_pool;

int main()
{
    static int value = 0;
    void* vls = lock_pool::short_lock(0x73);
    lock_pool::free_wait_state(vls, lock_pool::allocate_wait_state(vls, &value));
    lock_pool::unlock(vls);

    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([held] {
        lock_pool::short_lock(0x73);
        SetEvent(held);
        Sleep(INFINITE);
    }).detach();
    WaitForSingleObject(held, INFINITE);
    return 0;
}
