// Throwing through the wrapper, so that every exception the libraries throw can be caught as its own
// type, as any of its bases, as velto::exception, and can be cloned and rethrown.
#ifndef VELTO_THROW_EXCEPTION_HPP
#define VELTO_THROW_EXCEPTION_HPP

#include <velto/exception/exception.hpp>
#include <velto/system/source_location.hpp>

#include <type_traits>

namespace velto {

template <class E>
[[noreturn]] void throw_wrapped(const E& e)
{
    static_assert(!std::is_base_of<velto::exception, E>::value, "the exception is wrapped already");
    throw wrapexcept<E>(e);
}

// The same, recording where it was thrown.
template <class E>
[[noreturn]] void throw_wrapped(const E& e, const system::source_location& loc)
{
    static_assert(!std::is_base_of<velto::exception, E>::value, "the exception is wrapped already");
    wrapexcept<E> w(e);
    w.set_throw_location(loc.file_name(), static_cast<int>(loc.line()), loc.function_name(),
                         loc.column() ? static_cast<int>(loc.column()) : -1);
    throw w;
}

} // namespace velto

// Throws e through the wrapper with the current file, line and function recorded.
#define VELTO_THROW_EXCEPTION(e) ::velto::throw_wrapped((e), VELTO_CURRENT_LOCATION)

#endif // VELTO_THROW_EXCEPTION_HPP
