// Owner of one Windows handle: closes it when the owner ends or takes another one.
// A handle is valid when it is neither null nor INVALID_HANDLE_VALUE; only valid handles are closed.
#ifndef VELTO_TYPE_ERASURE_DETAIL_HANDLE_MANAGER_HPP
#define VELTO_TYPE_ERASURE_DETAIL_HANDLE_MANAGER_HPP

#include <velto/type_erasure/config.hpp>

namespace velto::detail::win32 {

class VELTO_TYPE_ERASURE_DECL handle_manager {
public:
    using handle = void*;

    handle_manager() noexcept;
    explicit handle_manager(handle h) noexcept;
    ~handle_manager();

    handle_manager(const handle_manager&) = delete;
    handle_manager& operator=(const handle_manager&) = delete;

    // Closes the current handle (unless it is h itself) and owns h.
    handle_manager& operator=(handle h) noexcept;

    bool operator!() const noexcept;
    operator handle() const noexcept;

    // A new handle to the same object with the same access, not inheritable; the caller owns it.
    // Throws velto::thread_resource_error when the system refuses.
    handle duplicate() const;

    // Gives up ownership: returns the handle and leaves this object empty.
    handle release() noexcept;

    void swap(handle_manager& other) noexcept;

private:
    void cleanup() noexcept;

    handle handle_to_manage_;
};

} // namespace velto::detail::win32

#endif // VELTO_TYPE_ERASURE_DETAIL_HANDLE_MANAGER_HPP
