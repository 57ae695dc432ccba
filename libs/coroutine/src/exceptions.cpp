#include <velto/coroutine/exceptions.hpp>

namespace velto::coroutines {

const char* coroutine_error_category::name() const noexcept
{
    return "coroutine";
}

std::string coroutine_error_category::message(int ev) const
{
    if (ev == static_cast<int>(coroutine_errc::no_valid_result))
        return "Operation not permitted because coroutine has no valid result.";
    return "unspecified coroutine_errc value\n";
}

const system::error_category& coroutine_category() noexcept
{
    // Constant-initialised: no constructor runs at load and no guard is taken on the first call.
    static constexpr coroutine_error_category instance;
    return instance;
}

} // namespace velto::coroutines
