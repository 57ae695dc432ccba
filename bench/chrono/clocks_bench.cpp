// The cost of reading the clocks, against the standard library's steady clock and a bare counter read.
#include <bench/harness.hpp>
#include <velto/chrono.hpp>

#include <windows.h>

#include <chrono>

int main()
{
    bench::table("clock reads (baseline: bare QueryPerformanceCounter)")
        .add("QueryPerformanceCounter", [] {
            LARGE_INTEGER c;
            QueryPerformanceCounter(&c);
            bench::keep(c);
        })
        .add("std::chrono::steady_clock::now", [] { bench::keep(std::chrono::steady_clock::now()); })
        .add("velto::chrono::steady_clock::now", [] { bench::keep(velto::chrono::steady_clock::now()); })
        .add("velto::chrono::system_clock::now", [] { bench::keep(velto::chrono::system_clock::now()); })
        .print();
}
