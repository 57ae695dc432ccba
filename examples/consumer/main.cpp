// Uses three installed velto libraries; prints one line each.
#include <bzlib.h>
#include <velto/chrono.hpp>
#include <velto/date_time/dummy.hpp>
#include <velto/system/system_error.hpp>
#include <velto/timer/timer.hpp>

#include <iostream>

int main()
{
    velto::system::error_code ec;
    auto t = velto::chrono::steady_clock::now(ec);
    std::cout << "steady_clock: " << (ec ? "failed" : "ok") << ' ' << (t.time_since_epoch().count() > 0) << '\n';
    std::cout << "bzip2: " << BZ2_bzlibVersion() << '\n';
    velto::timer::cpu_timer timer;
    std::cout << "timer: " << timer.format(1, "%ws wall") << '\n';
    velto::gregorian::date_time_dummy_exported_function();
    std::cout << "date_time: loaded\n";
    return ec ? 1 : 0;
}
