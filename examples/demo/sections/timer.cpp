/*
 * Times a floating-point workload with an auto_cpu_timer that prints its report when it leaves
 * scope, then times two workloads with a cpu_timer that is stopped across a 200 ms sleep and
 * resumed, printing a custom report and the default one.
 */
#include "../demo.hpp"

#include <velto/timer/timer.hpp>

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace {

double workload()
{
    double sum = 0;
    for (int i = 1; i < 20000000; ++i)
        sum += std::sqrt(static_cast<double>(i));
    return sum;
}

} // namespace

VELTO_DEMO_SECTION(20, "timer: wall, user and system time of a workload")
{
    using namespace velto::timer;

    std::cout << "   an auto_cpu_timer around a workload reports as it ends:\n";
    // Storing into a volatile keeps each workload's result in use, so the loops cannot be dropped.
    volatile double sink = 0;
    {
        // The report goes to std::cout with 3 decimal places in the given format when t is
        // destroyed at the closing brace.
        auto_cpu_timer t(std::cout, 3, "   %ws wall, %us user + %ss system = %ts CPU (%p%)\n");
        sink = workload();
    }

    cpu_timer t;
    sink = workload();
    t.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // not counted: the timer is stopped
    t.resume();
    sink = sink + workload();
    std::cout << "   two workloads around a 200 ms pause while stopped:\n   " << t.format(3, "%ws wall, %ts CPU, %p%\n");
    std::cout << "   default report of the same timer:\n  " << t.format();
}
