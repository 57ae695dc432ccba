// Distinct functions and distinct types for registry keys.
#ifndef VELTO_TESTS_TYPE_ERASURE_MARKS_HPP
#define VELTO_TESTS_TYPE_ERASURE_MARKS_HPP

#include <velto/type_erasure/function_registry.hpp>

#include <array>
#include <cstddef>
#include <typeinfo>
#include <utility>

namespace marks {

inline thread_local int last = -1;

// Each instance leaves its own number behind, so no two share code or an address.
template <int N>
void mark()
{
    last = N;
}

using velto::type_erasure::detail::value_type;

template <int... N>
constexpr std::array<value_type, sizeof...(N)> make_marks(std::integer_sequence<int, N...>)
{
    return {&mark<N>...};
}

// functions<Count>()[i] is &mark<i>.
template <int Count>
const std::array<value_type, Count>& functions()
{
    static constexpr auto all = make_marks(std::make_integer_sequence<int, Count>());
    return all;
}

// Type identities of Tag<0> ... Tag<Count - 1>.
template <template <int> class Tag, int... N>
std::array<const std::type_info*, sizeof...(N)> make_types(std::integer_sequence<int, N...>)
{
    return {&typeid(Tag<N>)...};
}

template <template <int> class Tag, int Count>
std::array<const std::type_info*, Count> types()
{
    return make_types<Tag>(std::make_integer_sequence<int, Count>());
}

} // namespace marks

#endif // VELTO_TESTS_TYPE_ERASURE_MARKS_HPP
