// Thrown when no function is registered for a combination of types. It is thrown as itself, not
// through velto::throw_wrapped.
#ifndef VELTO_TYPE_ERASURE_BAD_ANY_CAST_HPP
#define VELTO_TYPE_ERASURE_BAD_ANY_CAST_HPP

#include <typeinfo>

namespace velto::type_erasure {

class bad_any_cast : public std::bad_cast {
public:
    const char* what() const noexcept override { return "bad cast"; }
};

} // namespace velto::type_erasure

#endif // VELTO_TYPE_ERASURE_BAD_ANY_CAST_HPP
