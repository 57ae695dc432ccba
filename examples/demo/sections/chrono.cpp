/*
 * Reads each of velto::chrono's seven clocks once and prints its count since its epoch, then
 * builds a system-category error code with value 5 and prints its message and the portable
 * condition it maps to.
 */
#include "../demo.hpp"

#include <velto/chrono.hpp>
#include <velto/system/error_code.hpp>

#include <iostream>

VELTO_DEMO_SECTION(10, "chrono: seven clocks and an error code")
{
    using namespace velto::chrono;
    auto wall = system_clock::now();
    // to_time_t gives whole seconds, while the raw count is printed in the 100 ns units of the
    // label.
    std::cout << "   system_clock              " << system_clock::to_time_t(wall) << " s since 1970 ("
              << wall.time_since_epoch().count() << " x 100 ns)\n";
    std::cout << "   steady_clock              " << steady_clock::now().time_since_epoch().count() << " ns\n";
    std::cout << "   thread_clock              " << thread_clock::now().time_since_epoch().count() << " ns\n";
    std::cout << "   process_real_cpu_clock    " << process_real_cpu_clock::now().time_since_epoch().count()
              << " ns\n";
    std::cout << "   process_user_cpu_clock    " << process_user_cpu_clock::now().time_since_epoch().count()
              << " ns\n";
    std::cout << "   process_system_cpu_clock  "
              << process_system_cpu_clock::now().time_since_epoch().count() << " ns\n";
    // This clock's count holds three values, real, user and system, printed together in braces.
    std::cout << "   process_cpu_clock         " << process_cpu_clock::now().time_since_epoch().count()
              << " ns {real;user;system}\n";

    velto::system::error_code ec(5, velto::system::system_category());
    std::cout << "   error_code(5, system): what() = " << ec.what() << '\n';
    // default_error_condition maps the system value to a condition in a portable category, whose
    // value and category name are printed.
    std::cout << "   its portable condition: " << ec.default_error_condition().value() << " ("
              << ec.default_error_condition().category().name() << ")\n";
}
