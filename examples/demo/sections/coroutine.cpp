/*
 * Shows both directions of velto's asymmetric coroutines: a pull_type generator of Fibonacci
 * numbers that the caller reads, and a push_type consumer that receives words and whose exception
 * reaches the code that pushed.
 */
#include "../demo.hpp"

#include <velto/coroutine/asymmetric_coroutine.hpp>

#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using numbers = velto::coroutines::asymmetric_coroutine<unsigned long long>;
using words = velto::coroutines::asymmetric_coroutine<std::string>;

} // namespace

VELTO_DEMO_SECTION(70, "coroutine: a Fibonacci generator and a consumer")
{
    numbers::pull_type fibonacci([](numbers::push_type& yield) {
        unsigned long long a = 0, b = 1;
        for (;;) {
            yield(a);
            // std::exchange sets a to the old b and b to the old a + b: (0,1) -> (1,1) -> (1,2) ->
            // (2,3).
            a = std::exchange(b, a + b);
        }
    });
    std::cout << "  ";
    // get reads the last yielded value and fibonacci() resumes for the next; construction ran the
    // body to its first yield, so the 15 values are 0 through 377.
    for (int i = 0; i < 15; ++i, fibonacci())
        std::cout << ' ' << fibonacci.get();
    std::cout << "\n   (the generator never ends: destroying it unwinds its stack)\n";

    words::push_type shout([](words::pull_type& in) {
        for (const std::string& w : in) {
            if (w.empty())
                throw std::invalid_argument("an empty word");
            std::cout << "   heard \"" << w << "\"\n";
        }
    });
    shout("hello");
    shout("coroutine");
    try {
        shout("");
    } catch (const std::invalid_argument& e) {
        std::cout << "   the coroutine threw, the caller caught: " << e.what() << '\n';
    }
    try {
        // The body ended by throwing, so pushing again raises coroutine_error.
        shout("again");
    } catch (const velto::coroutines::coroutine_error& e) {
        std::cout << "   " << e.what() << '\n';
    }
}
