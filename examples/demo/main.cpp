/*
 * Collects the sections that other files register through add_section while their statics are
 * initialized, sorts them by order and then by title, and runs each one with std::cout reset to
 * the format it had at the start. A section that throws a std::exception is reported and counted,
 * and the exit status is 1 if any section failed.
 */
#include "demo.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

namespace demo {
namespace {

struct section {
    int order;
    std::string title;
    void (*run)();
};

std::vector<section>& sections()
{
    // A function-local static is built on the first call, so it already exists when another file's
    // static initializer calls add_section, whichever file is initialized first.
    static std::vector<section> all;
    return all;
}

} // namespace

bool add_section(int order, const char* title, void (*run)())
{
    sections().push_back({order, title, run});
    return true;
}

} // namespace demo

int main()
{
    auto& all = demo::sections();
    std::sort(all.begin(), all.end(), [](const demo::section& a, const demo::section& b) {
        return std::tie(a.order, a.title) < std::tie(b.order, b.title);
    });
    int failures = 0;
    // Each section starts from the stream's original formatting, whatever the previous one set.
    std::ios original_format(nullptr);
    original_format.copyfmt(std::cout);
    for (const auto& s : all) {
        std::cout.copyfmt(original_format);
        std::cout << "== " << s.title << " ==\n";
        try {
            s.run();
        } catch (const std::exception& e) {
            std::cout << "   failed: " << e.what() << '\n';
            ++failures;
        }
        std::cout << std::endl;
    }
    return failures == 0 ? 0 : 1;
}
