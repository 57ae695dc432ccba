// The GCC C++ runtime's exception objects as the C++ ABI lays them out, for finding the object of a
// throw from the unwinder's record and the object of the exception a thread is handling.
#ifndef VELTO_LIBS_STACKTRACE_SRC_CXA_EXCEPTION_HPP
#define VELTO_LIBS_STACKTRACE_SRC_CXA_EXCEPTION_HPP

#include <cxxabi.h>
#include <unwind.h>

#include <cstddef>
#include <cstring>
#include <typeinfo>

namespace velto::stacktrace::detail {

// The exception classes that the GCC C++ runtime stamps on the unwinder records it raises:
// "GNUCC++" and 0 for a thrown object, 1 for a dependent exception (std::rethrow_exception), which
// points at the object of the primary exception it rethrows.
constexpr _Unwind_Exception_Class gcc_primary_class = 0x474E5543432B2B00ull;
constexpr _Unwind_Exception_Class gcc_dependent_class = 0x474E5543432B2B01ull;

// The header in front of every thrown object. Its last member is the unwinder's record, and the
// thrown object follows that record; a dependent header keeps the primary object where a primary
// header keeps the object's type.
struct cxa_exception {
    void* type_or_primary_object;
    void (*destructor)(void*);
    void (*unexpected_handler)();
    void (*terminate_handler)();
    cxa_exception* next;
    int handler_count;
    int handler_switch_value;
    const unsigned char* action_record;
    const unsigned char* language_specific_data;
    void* catch_temp;
    void* adjusted_ptr;
    _Unwind_Exception unwind_header;
};
static_assert(offsetof(cxa_exception, unwind_header) == (sizeof(void*) == 8 ? 80 : 48),
              "the C++ ABI exception header has changed shape");

// The per-thread record of the runtime: the stack of exceptions being handled, innermost first.
struct cxa_eh_globals {
    cxa_exception* caught_exceptions;
    unsigned int uncaught_exceptions;
};

// The object that a raise of `record` carries; null for other runtimes' exceptions.
inline const void* thrown_object(const _Unwind_Exception* record) noexcept
{
    if (record == nullptr)
        return nullptr;
    if (record->exception_class == gcc_primary_class)
        return record + 1;
    if (record->exception_class == gcc_dependent_class) {
        const auto* header = reinterpret_cast<const cxa_exception*>(
            reinterpret_cast<const char*>(record) - offsetof(cxa_exception, unwind_header));
        return header->type_or_primary_object;
    }
    return nullptr;
}

// The type of a thrown object (the object of a primary exception, as thrown_object gives it).
inline const std::type_info* thrown_type(const void* object) noexcept
{
    const auto* header = reinterpret_cast<const cxa_exception*>(
        static_cast<const char*>(object) - sizeof(_Unwind_Exception) - offsetof(cxa_exception, unwind_header));
    return static_cast<const std::type_info*>(header->type_or_primary_object);
}

// The object of the exception that the calling thread is handling right now (the innermost
// handler's), or null.
inline const void* handled_object() noexcept
{
    const auto* globals = reinterpret_cast<const cxa_eh_globals*>(abi::__cxa_get_globals());
    const cxa_exception* caught = globals->caught_exceptions;
    return caught == nullptr ? nullptr : thrown_object(&caught->unwind_header);
}

} // namespace velto::stacktrace::detail

#endif // VELTO_LIBS_STACKTRACE_SRC_CXA_EXCEPTION_HPP
