/*
 * Registers a function pointer in the type_erasure registry under the ordered pair of typeids
 * (circle, square), finds it again by the same pair and calls it, and shows that looking up the
 * reversed pair, which was never registered, throws bad_any_cast.
 */
#include "../demo.hpp"

#include <velto/type_erasure/function_registry.hpp>

#include <iostream>
#include <string>

namespace {

struct circle {};
struct square {};

std::string collide_circle_square(const circle&, const square&) { return "circle meets square"; }

} // namespace

VELTO_DEMO_SECTION(110, "type_erasure: a function found again by its type combination")
{
    namespace te = velto::type_erasure::detail;
    using collide_fn = std::string (*)(const circle&, const square&);

    te::key_type key{&typeid(circle), &typeid(square)};
    // The pointer is stored as value_type and cast back to its exact type before it is called.
    te::register_function_impl(key, reinterpret_cast<te::value_type>(&collide_circle_square));
    auto found = reinterpret_cast<collide_fn>(te::lookup_function_impl(key));
    std::cout << "   [circle, square] -> " << found(circle{}, square{}) << '\n';

    try {
        te::lookup_function_impl({&typeid(square), &typeid(circle)});
    } catch (const velto::type_erasure::bad_any_cast& e) {
        std::cout << "   [square, circle] -> bad_any_cast: " << e.what() << '\n';
    }
}
