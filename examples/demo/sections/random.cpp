/*
 * Draws four raw values from velto's random_device, printed as zero-padded hex, uses it with a
 * standard uniform distribution for ten rolls from 1 to 6, prints its entropy estimate, and shows
 * that naming an unknown provider throws system_error.
 */
#include "../demo.hpp"

#include <velto/random/random_device.hpp>
#include <velto/system/system_error.hpp>

#include <iomanip>
#include <iostream>
#include <random>

VELTO_DEMO_SECTION(30, "random: numbers from the cryptographic provider")
{
    velto::random::random_device rd;
    std::cout << "   four draws:";
    // std::dec undoes the hex after each value, but the '0' fill stays on std::cout until main
    // restores the format for the next section.
    for (int i = 0; i < 4; ++i)
        std::cout << " 0x" << std::hex << std::setw(8) << std::setfill('0') << rd() << std::dec;
    std::uniform_int_distribution<int> die(1, 6);
    std::cout << "\n   ten dice:";
    for (int i = 0; i < 10; ++i)
        std::cout << ' ' << die(rd);
    std::cout << "\n   entropy(): " << rd.entropy() << '\n';
    try {
        velto::random::random_device missing("No Such Provider");
    } catch (const velto::system::system_error& e) {
        std::cout << "   unknown provider: " << e.what() << '\n';
    }
}
