// The errors of the registry's lock and of handle duplication: system errors in the generic category,
// thrown through velto::throw_wrapped.
#ifndef VELTO_TYPE_ERASURE_THREAD_EXCEPTIONS_HPP
#define VELTO_TYPE_ERASURE_THREAD_EXCEPTIONS_HPP

#include <velto/system/system_error.hpp>

#include <cerrno>

namespace velto {

class thread_exception : public system::system_error {
public:
    thread_exception(int value, const char* prefix)
        : system::system_error(system::error_code(value, system::generic_category()), prefix)
    {
    }
};

// A lock counter is full: too many readers holding or waiting, or too many writers waiting.
class lock_error : public thread_exception {
public:
    lock_error() : thread_exception(0, "velto::lock_error") {}
};

// The system refused a resource: a semaphore or a duplicated handle.
class thread_resource_error : public thread_exception {
public:
    static_assert(EAGAIN == 11, "the C run-time's number for EAGAIN");
    thread_resource_error() : thread_exception(EAGAIN, "velto::thread_resource_error") {}
};

} // namespace velto

#endif // VELTO_TYPE_ERASURE_THREAD_EXCEPTIONS_HPP
