// Errors of coroutine use: the coroutine error category and the exception the coroutine headers throw.
#ifndef VELTO_COROUTINE_EXCEPTIONS_HPP
#define VELTO_COROUTINE_EXCEPTIONS_HPP

#include <velto/coroutine/config.hpp>
#include <velto/system/error_code.hpp>
#include <velto/system/system_error.hpp>

#include <string>

namespace velto::coroutines {

enum class coroutine_errc {
    no_valid_result = 1, // an operation needed the coroutine's result and there was none
};

// The library holds the only instance; coroutine_category() returns it. Its identifier is 0, so it
// compares equal to itself only.
class coroutine_error_category : public system::error_category {
public:
    VELTO_COROUTINE_DECL const char* name() const noexcept override;
    VELTO_COROUTINE_DECL std::string message(int ev) const override;
    using system::error_category::message;

private:
    constexpr coroutine_error_category() noexcept {}
    friend VELTO_COROUTINE_DECL const system::error_category& coroutine_category() noexcept;
};

VELTO_COROUTINE_DECL const system::error_category& coroutine_category() noexcept;

inline system::error_code make_error_code(coroutine_errc e) noexcept
{
    return system::error_code(static_cast<int>(e), coroutine_category());
}

// Thrown by the coroutine objects when they are used without a result to give.
class coroutine_error : public system::system_error {
public:
    using system::system_error::system_error;
};

} // namespace velto::coroutines

#endif // VELTO_COROUTINE_EXCEPTIONS_HPP
