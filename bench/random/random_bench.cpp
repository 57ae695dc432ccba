// One 32-bit draw from the random device against the platform's other sources of cryptographic
// randomness: BCryptGenRandom with the system-preferred generator (baseline) and the C run-time's
// rand_s.
#include <bench/harness.hpp>
#include <velto/random/random_device.hpp>

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    velto::random::random_device rd;
    bench::table("32-bit random draws")
        .add("BCryptGenRandom (system-preferred RNG)",
             [] {
                 unsigned v = 0;
                 BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&v), sizeof v,
                                 BCRYPT_USE_SYSTEM_PREFERRED_RNG);
                 bench::keep(v);
             })
        .add("rand_s",
             [] {
                 unsigned v = 0;
                 rand_s(&v);
                 bench::keep(v);
             })
        .add("velto::random::random_device (debug build)", [&] { bench::keep(rd()); })
        .print();
}
