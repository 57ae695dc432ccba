// Built with pkg-config alone (see Makefile): a coroutine (velto-coroutine, which requires
// velto-context), the trace of an exception recorded at its throw (velto-stacktrace_from_exception,
// which requires velto-stacktrace_dump, with velto-stacktrace_windbg for names), a clock, and the
// C99 math functions with their errno.
#include <velto/chrono.hpp>
#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/math/c99.h>
#include <velto/stacktrace/stacktrace.hpp>
#include <velto/system/error_code.hpp>

#include <cerrno>
#include <iostream>
#include <stdexcept>

int main()
{
    using coro = velto::coroutines::asymmetric_coroutine<int>;
    coro::pull_type squares([](coro::push_type& yield) {
        for (int i = 1; i <= 4; ++i)
            yield(i * i);
    });
    int sum = 0;
    for (int square : squares)
        sum += square;
    std::cout << "coroutine: " << sum << '\n'; // 1 + 4 + 9 + 16

    try {
        throw std::runtime_error("thrown");
    } catch (const std::exception&) {
        const auto trace = velto::stacktrace::trace::from_current_exception();
        std::cout << "trace at throw: " << (trace.size() > 0 ? "recorded" : "empty") << '\n';
    }

    velto::system::error_code ec;
    velto::chrono::steady_clock::now(ec);
    std::cout << "steady_clock: " << (ec ? ec.what() : "ok") << '\n';

    *velto_math_errno() = 0;
    const double r = velto_acosh(0.5);
    std::cout << "acosh(0.5): " << (velto::math::tr1::isnan(r) ? "nan" : "a number") << ", errno "
              << (*velto_math_errno() == EDOM ? "EDOM" : "not EDOM") << '\n';
    return 0;
}
