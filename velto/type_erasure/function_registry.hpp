// The process-wide table from combinations of types to functions.
//
// A key is an ordered list of type-information records; keys are compared by the records' addresses,
// so a type is one key element only where its type_info object is the same one. A function is stored
// as void(*)() and converted back to its real signature by the caller.
//
//   using velto::type_erasure::detail::key_type;
//   key_type key{&typeid(circle), &typeid(square)};
//   register_function_impl(key, reinterpret_cast<value_type>(&collide_circle_square));
//   auto f = reinterpret_cast<bool (*)(const circle&, const square&)>(lookup_function_impl(key));
//
// Lookups run concurrently; registrations exclude lookups and each other.
#ifndef VELTO_TYPE_ERASURE_FUNCTION_REGISTRY_HPP
#define VELTO_TYPE_ERASURE_FUNCTION_REGISTRY_HPP

#include <velto/type_erasure/bad_any_cast.hpp>
#include <velto/type_erasure/config.hpp>
#include <velto/type_erasure/thread_exceptions.hpp>

#include <typeinfo>
#include <vector>

namespace velto::type_erasure::detail {

using key_type = std::vector<const std::type_info*>;
using value_type = void (*)();

// Stores fn for key unless the key is present: the first registration of a key stays.
// Throws velto::lock_error when 127 registrations wait already, velto::thread_resource_error when the
// registry cannot be made on first use, std::bad_alloc when memory runs out (nothing is added then).
VELTO_TYPE_ERASURE_DECL void register_function_impl(const key_type& key, value_type fn);

// The function stored for key. Throws bad_any_cast when there is none, velto::lock_error when 2047
// lookups run or wait already, velto::thread_resource_error when the registry cannot be made on first
// use.
VELTO_TYPE_ERASURE_DECL value_type lookup_function_impl(const key_type& key);

} // namespace velto::type_erasure::detail

#endif // VELTO_TYPE_ERASURE_FUNCTION_REGISTRY_HPP
