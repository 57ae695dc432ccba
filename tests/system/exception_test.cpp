/*
 * Tests the text system_error builds for what(), how throw_wrapped and VELTO_THROW_EXCEPTION wrap
 * an exception so that it is caught as each of its bases, and how a wrapper's clone copies its
 * information store. counted_store is the store in these tests: it counts live instances in alive
 * and references in count, and its clone makes a store one generation newer, or throws bad_alloc
 * while fail_clone is set. make_wrapped throws through throw_wrapped and returns a copy of the
 * caught wrapper, which has no throw location and no store. alive and fail_clone are statics
 * shared by every test, so fail_clone must be cleared before the next clone.
 */
#include <velto/system/system_error.hpp>
#include <velto/throw_exception.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

using namespace velto::system;
using velto::exception_detail::clone_base;
using velto::exception_detail::error_info_container;
using velto::exception_detail::refcount_ptr;

namespace {

// A minimal information store that counts its references and its copies.
class counted_store final : public error_info_container {
public:
    // Every construction raises alive and every destruction lowers it, so a test can check that
    // alive is back to 0 once its wrappers are gone.
    explicit counted_store(int generation) : generation(generation) { ++alive; }
    ~counted_store() { --alive; }

    const char* diagnostic_information(const char* header) const override { return header; }
    std::shared_ptr<velto::exception_detail::error_info_base> get(const std::type_info&) const override
    {
        return nullptr;
    }
    void set(const std::shared_ptr<velto::exception_detail::error_info_base>&, const std::type_info&) override {}
    void add_ref() const override { ++count; }
    // Drops one reference and deletes the store when the count reaches zero, returning true only
    // in that case.
    bool release() const override
    {
        if (--count > 0)
            return false;
        delete this;
        return true;
    }
    // Throws before allocating anything when fail_clone is set, so a failed clone creates no
    // second store.
    refcount_ptr<error_info_container> clone() const override
    {
        if (fail_clone)
            throw std::bad_alloc();
        refcount_ptr<error_info_container> p;
        // The copy's generation is one higher than the source's, which lets a test tell a clone's
        // store from the store it was copied from.
        p.adopt(new counted_store(generation + 1));
        return p;
    }

    int generation;
    mutable int count = 0;
    static inline int alive = 0;
    static inline bool fail_clone = false;
};

using wrapped = velto::wrapexcept<system_error>;

// Returns a copy of the wrapper caught from throw_wrapped. The logic_error after the try block is
// reached only if throw_wrapped returns instead of throwing.
wrapped make_wrapped()
{
    try {
        velto::throw_wrapped(system_error(6, system_category(), "chrono::thread_clock"));
    } catch (const wrapped& w) {
        return w;
    }
    throw std::logic_error("not thrown");
}

} // namespace

TEST(SystemError, WhatIsPrefixThenTheCodeText)
{
    system_error e(6, system_category(), "chrono::thread_clock");
    std::string what = e.what();
    EXPECT_EQ(what, "chrono::thread_clock: " + error_code(6, system_category()).what());
    EXPECT_EQ(what.rfind("chrono::thread_clock: ", 0), 0u);
    // The text ends with the category and value, here the 10 characters "[system:6]".
    EXPECT_EQ(what.substr(what.size() - 10), "[system:6]");
    EXPECT_EQ(e.code(), error_code(6, system_category()));

    system_error from_string(50, system_category(), std::string("chrono::steady_clock"));
    // Checks the std::string prefix overload: prefix, then ": ", then message(50), then "
    // [system:50]".
    EXPECT_EQ(std::string(from_string.what()), "chrono::steady_clock: " + system_category().message(50) + " [system:50]");
}

TEST(ThrowWrapped, CaughtAsEveryBaseWithTheSameText)
{
    auto thrower = [] { velto::throw_wrapped(system_error(6, system_category(), "p")); };
    std::string text = system_error(6, system_category(), "p").what();
    try { thrower(); } catch (const system_error& e) { EXPECT_EQ(e.what(), text); }
    try { thrower(); } catch (const std::runtime_error& e) { EXPECT_EQ(e.what(), text); }
    try { thrower(); } catch (const std::exception& e) { EXPECT_EQ(e.what(), text); }
    // The same thrown object is also catchable as velto::exception and as clone_base.
    EXPECT_THROW(thrower(), velto::exception);
    EXPECT_THROW(thrower(), clone_base);
}

TEST(ThrowWrapped, FreshWrapperHasNoLocation)
{
    wrapped w = make_wrapped();
    EXPECT_EQ(w.throw_line(), -1);
    EXPECT_EQ(w.throw_column(), -1);
    EXPECT_EQ(w.throw_file(), nullptr);
    EXPECT_EQ(w.throw_function(), nullptr);
    EXPECT_FALSE(w.info_store());
}

TEST(ThrowWrapped, MacroRecordsTheLocation)
{
    try {
        VELTO_THROW_EXCEPTION(std::runtime_error("x"));
    } catch (const velto::exception& e) {
        EXPECT_NE(std::string(e.throw_file()).find("exception_test.cpp"), std::string::npos);
        EXPECT_GT(e.throw_line(), 0);
        // Inside a gtest test the enclosing function is the test's TestBody member, so that is the
        // name the macro records.
        EXPECT_STREQ(e.throw_function(), "TestBody");
    }
}

TEST(Clone, DeepCopiesTheStoreWhileAPlainCopyShares)
{
    {
        wrapped w = make_wrapped();
        w.info_store().adopt(new counted_store(0));
        w.set_throw_location("f.cpp", 3, "fn");
        auto* store = static_cast<counted_store*>(w.info_store().get());

        wrapped copy = w;
        EXPECT_EQ(copy.info_store().get(), store);
        // A plain copy shares the store, so the store has two references: one from w and one from
        // copy.
        EXPECT_EQ(store->count, 2);

        // clone returns an owning pointer, released here by unique_ptr, to a new wrapper whose
        // store is a fresh copy made through the store's own clone.
        std::unique_ptr<const clone_base> c(w.clone());
        const auto& cw = dynamic_cast<const wrapped&>(*c);
        ASSERT_TRUE(cw.info_store());
        EXPECT_NE(cw.info_store().get(), store);
        EXPECT_EQ(static_cast<counted_store*>(cw.info_store().get())->generation, 1);
        EXPECT_EQ(static_cast<counted_store*>(cw.info_store().get())->count, 1);
        EXPECT_EQ(store->count, 2);
        EXPECT_STREQ(cw.throw_file(), "f.cpp");
        EXPECT_EQ(cw.throw_line(), 3);
        EXPECT_EQ(std::string(cw.what()), w.what());
        // Two stores are alive: the one shared by w and copy, and the one held by the clone.
        EXPECT_EQ(counted_store::alive, 2);
    }
    EXPECT_EQ(counted_store::alive, 0);
}

TEST(Clone, FailingDeepCopyLeaksNothing)
{
    {
        wrapped w = make_wrapped();
        w.info_store().adopt(new counted_store(0));
        counted_store::fail_clone = true;
        EXPECT_THROW(w.clone(), std::bad_alloc);
        // Cleared straight after the failing call so that no later clone in any test throws.
        counted_store::fail_clone = false;
        // The failed clone took no lasting reference on the original store.
        EXPECT_EQ(static_cast<counted_store*>(w.info_store().get())->count, 1);
    }
    EXPECT_EQ(counted_store::alive, 0);
}

TEST(Clone, RethrowKeepsTheDynamicType)
{
    wrapped w = make_wrapped();
    std::unique_ptr<const clone_base> c(w.clone());
    try {
        // rethrow throws an object of the clone's dynamic type, so the handler sees wrapped
        // through a std::exception reference.
        c->rethrow();
    } catch (const std::exception& e) {
        EXPECT_EQ(typeid(e), typeid(wrapped));
        EXPECT_EQ(std::string(e.what()), w.what());
    }
}
