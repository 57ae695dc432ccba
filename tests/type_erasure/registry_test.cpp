// Registering and looking up functions by type combination, and the errors the registry throws.
#include "marks.hpp"

#include <velto/exception/exception.hpp>
#include <velto/type_erasure/function_registry.hpp>
#include <tests/support/import_patch.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using velto::type_erasure::bad_any_cast;
using velto::type_erasure::detail::key_type;
using velto::type_erasure::detail::lookup_function_impl;
using velto::type_erasure::detail::register_function_impl;
using velto::type_erasure::detail::value_type;

// Each test uses types of its own: the registry is process-wide and keeps every entry.
template <int N>
struct absent_tag {};
template <int N>
struct twice_tag {};
template <int N>
struct shape_tag {};
template <int N>
struct alloc_tag {};

const auto& fn = marks::functions<8>();

TEST(Registry, AbsentKeyThrowsUntilRegistered)
{
    const key_type key{&typeid(absent_tag<0>), &typeid(absent_tag<1>)};
    try {
        lookup_function_impl(key);
        FAIL() << "found";
    } catch (const std::bad_cast& e) {
        EXPECT_NE(dynamic_cast<const bad_any_cast*>(&e), nullptr);
        EXPECT_EQ(dynamic_cast<const velto::exception*>(&e), nullptr) << "thrown as itself, not wrapped";
        EXPECT_STREQ(e.what(), "bad cast");
    }

    register_function_impl(key, fn[3]);
    value_type found = lookup_function_impl(key);
    ASSERT_EQ(found, fn[3]);
    found();
    EXPECT_EQ(marks::last, 3);
}

TEST(Registry, FirstRegistrationOfAKeyStays)
{
    const key_type key{&typeid(twice_tag<0>)};
    register_function_impl(key, fn[1]);
    register_function_impl(key, fn[2]);
    EXPECT_EQ(lookup_function_impl(key), fn[1]);
}

// Prefixes, permutations, repeats and the empty key are keys of their own; each finds its own
// function whatever order they were registered in.
TEST(Registry, EveryDistinctTypeListIsItsOwnKey)
{
    const std::type_info* a = &typeid(shape_tag<0>);
    const std::type_info* b = &typeid(shape_tag<1>);
    const std::vector<key_type> keys = {{a, b}, {a}, {b, a}, {a, a}, {a, b, a}, {}, {b}};
    EXPECT_THROW(lookup_function_impl(keys[1]), bad_any_cast);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        register_function_impl(keys[i], fn[i]);
        // Keys registered later must not shadow earlier ones, and shorter ones must not match longer.
        for (std::size_t j = 0; j < keys.size(); ++j) {
            SCOPED_TRACE("key " + std::to_string(j) + " after registering " + std::to_string(i));
            if (j <= i)
                EXPECT_EQ(lookup_function_impl(keys[j]), fn[j]);
            else
                EXPECT_THROW(lookup_function_impl(keys[j]), bad_any_cast);
        }
    }
}

// operator new as the registry imports it; the fake fails one chosen call and passes the others on.
#if defined(_WIN64)
const char operator_new_import[] = "_Znwy";
#else
const char operator_new_import[] = "_Znwj";
#endif

struct {
    int calls = 0;
    int fail_at = 0;
    void* (*real)(std::size_t) = nullptr;
} allocation;

void* failing_new(std::size_t size)
{
    if (++allocation.calls == allocation.fail_at)
        throw std::bad_alloc();
    return allocation.real(size);
}

TEST(Registry, AllocationFailureAddsNothingAndReleasesTheLock)
{
    const key_type key{&typeid(alloc_tag<0>), &typeid(alloc_tag<1>), &typeid(alloc_tag<2>)};
    EXPECT_THROW(lookup_function_impl(key), bad_any_cast); // the registry exists before the fake goes in
    // The entry's node, then the entry's copy of the key.
    for (int fail_at : {1, 2}) {
        SCOPED_TRACE("failing allocation " + std::to_string(fail_at));
        {
            velto::test::import_patch patch(GetModuleHandleW(L"velto_type_erasure.dll"), "libstdc++-6.dll",
                                            operator_new_import, &failing_new);
            allocation = {};
            allocation.fail_at = fail_at;
            allocation.real = patch.original<void*(std::size_t)>();
            EXPECT_THROW(register_function_impl(key, fn[5]), std::bad_alloc);
            EXPECT_GE(allocation.calls, fail_at);
        }
        // Nothing added, and the lock is free again: a lookup and a registration both get through.
        EXPECT_THROW(lookup_function_impl(key), bad_any_cast);
    }
    register_function_impl(key, fn[6]);
    EXPECT_EQ(lookup_function_impl(key), fn[6]);
}

TEST(Registry, LockErrorsCarryGenericCodesAndTheirTexts)
{
    struct expected {
        const velto::thread_exception& error;
        const char* prefix;
        int value;
    };
    const velto::lock_error lock_error;
    const velto::thread_resource_error resource_error;
    for (const expected& e : {expected{lock_error, "velto::lock_error", 0},
                              expected{resource_error, "velto::thread_resource_error", EAGAIN}}) {
        EXPECT_EQ(e.error.code().value(), e.value);
        EXPECT_EQ(e.error.code().category(), velto::system::generic_category());
        EXPECT_EQ(std::string(e.error.what()), std::string(e.prefix) + ": " + std::strerror(e.value) +
                                                    " [generic:" + std::to_string(e.value) + "]");
    }
}

} // namespace
