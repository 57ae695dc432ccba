// Bounded waiting for conditions that other threads bring about: generous limits, so that a loaded CI
// machine under Wine passes, while a hang still fails in seconds.
#ifndef VELTO_TESTS_SUPPORT_EVENTUALLY_HPP
#define VELTO_TESTS_SUPPORT_EVENTUALLY_HPP

#include <chrono>
#include <thread>

namespace velto::test {

constexpr std::chrono::seconds patience{30};

// True once done() holds; false when it still does not after the limit.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace velto::test

#endif // VELTO_TESTS_SUPPORT_EVENTUALLY_HPP
