/*
 * Owns one Windows handle and closes it when it is replaced or destroyed. Null and
 * INVALID_HANDLE_VALUE both count as no handle and are never closed. release() gives up ownership
 * without closing, duplicate() makes a separate handle owned by the caller, and swap() exchanges
 * owners.
 */
#include <velto/type_erasure/detail/handle_manager.hpp>

#include <velto/system/detail/windows.hpp>
#include <velto/throw_exception.hpp>
#include <velto/type_erasure/thread_exceptions.hpp>

#include <utility>

namespace velto::detail::win32 {

namespace {

// Both values mean no handle to the Windows API, so cleanup skips them.
bool is_valid(void* h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }

} // namespace

handle_manager::handle_manager() noexcept : handle_to_manage_(nullptr) {}

handle_manager::handle_manager(handle h) noexcept : handle_to_manage_(h) {}

handle_manager::~handle_manager() { cleanup(); }

void handle_manager::cleanup() noexcept
{
    if (is_valid(handle_to_manage_))
        CloseHandle(handle_to_manage_);
}

handle_manager& handle_manager::operator=(handle h) noexcept
{
    // Taking the handle already owned must not close it under the new owner.
    if (h != handle_to_manage_) {
        cleanup();
        handle_to_manage_ = h;
    }
    return *this;
}

// Tests only for null: a manager holding INVALID_HANDLE_VALUE is not empty by this operator.
bool handle_manager::operator!() const noexcept { return handle_to_manage_ == nullptr; }

handle_manager::operator handle() const noexcept { return handle_to_manage_; }

handle_manager::handle handle_manager::duplicate() const
{
    HANDLE process = GetCurrentProcess();
    HANDLE copy = nullptr;
    // The copy has the same access and is not inheritable; on failure thread_resource_error is
    // thrown through throw_wrapped.
    if (!DuplicateHandle(process, handle_to_manage_, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        velto::throw_wrapped(velto::thread_resource_error());
    return copy;
}

handle_manager::handle handle_manager::release() noexcept
{
    // Leaves nullptr behind, so the destructor closes nothing; the caller now owns the returned
    // handle.
    return std::exchange(handle_to_manage_, nullptr);
}

void handle_manager::swap(handle_manager& other) noexcept
{
    std::swap(handle_to_manage_, other.handle_to_manage_);
}

} // namespace velto::detail::win32
