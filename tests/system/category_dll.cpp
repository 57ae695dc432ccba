/*
 * Exports, under names carrying the build's side, the addresses of this DLL's system and generic
 * categories and of a category of its own, plus a function that throws a system_error in the
 * system category through throw_wrapped.
 */
#include <velto/system/system_error.hpp>
#include <velto/throw_exception.hpp>

#include <string>

namespace {

class user_category final : public velto::system::error_category {
public:
    const char* name() const noexcept override { return "user"; }
    std::string message(int) const override { return "user message"; }
};

const user_category user;

} // namespace

#define TEST_CATEGORY_CAT2(a, b) a##b
#define TEST_CATEGORY_CAT(a, b) TEST_CATEGORY_CAT2(a, b)
// Two-level pasting expands TEST_CATEGORY_SIDE first: with it defined as a,
// TEST_CATEGORY_EXPORT(_user) declares test_a_user, matching the header's declarations.
#define TEST_CATEGORY_EXPORT(name) extern "C" __declspec(dllexport) auto TEST_CATEGORY_CAT(test_, TEST_CATEGORY_CAT(TEST_CATEGORY_SIDE, name))

TEST_CATEGORY_EXPORT(_system)() -> const velto::system::error_category* { return &velto::system::system_category(); }
TEST_CATEGORY_EXPORT(_generic)() -> const velto::system::error_category* { return &velto::system::generic_category(); }
TEST_CATEGORY_EXPORT(_user)() -> const velto::system::error_category* { return &user; }

TEST_CATEGORY_EXPORT(_throw)(int value) -> void
{
    velto::throw_wrapped(velto::system::system_error(value, velto::system::system_category(), "test_dll"));
}
