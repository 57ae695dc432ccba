/*
 * Tests velto's error_code, error_category, error_condition and throw_request against the values,
 * text and raw state the library gives them. Codes are built from a value and a category, from
 * those plus a source location, or from a std::error_code, and the tests check value, category,
 * failed(), to_string(), what() and the state word that flags_of reads. A local category, picky,
 * makes 0 and 7 count as success and throws from message() for 99, so the base class's buffer form
 * and fallbacks get exercised. The condition tests walk system_category's mapping of Windows
 * errors, plain and as HRESULTs, to errno values in the generic category.
 */
#include <velto/system/error_code.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <system_error>

using namespace velto::system;

namespace {

// The third machine word of an error_code: its state.
std::uintptr_t flags_of(const error_code& ec)
{
    // Copying the bytes keeps the read well defined, and the assert stops the test compiling if
    // the layout is not three words, so words[2] is always the last one.
    static_assert(sizeof(error_code) == 3 * sizeof(void*), "three machine words");
    std::uintptr_t words[3];
    std::memcpy(words, &ec, sizeof words);
    return words[2];
}

class picky_category final : public error_category {
public:
    const char* name() const noexcept override { return "picky"; }
    std::string message(int ev) const override
    {
        if (ev == 99)
            throw std::runtime_error("no text");
        return "picky " + std::to_string(ev);
    }
    // Unlike the usual rule, value 7 counts as success here, so the flags rows can show a non-zero
    // value whose failed bit is clear.
    bool failed(int ev) const noexcept override { return ev != 0 && ev != 7; }
};

const picky_category picky_object;
// Through the base, as callers see a category (the derived class hides the buffer form).
const error_category& picky = picky_object;

} // namespace

TEST(ErrorCode, DefaultIsSuccessInTheSystemCategory)
{
    error_code ec;
    EXPECT_EQ(flags_of(ec), 0u);
    EXPECT_EQ(ec.value(), 0);
    EXPECT_TRUE(ec.category() == system_category());
    EXPECT_STREQ(ec.category_name(), "system");
    EXPECT_EQ(ec.to_string(), "system:0");
    EXPECT_FALSE(ec.failed());
    EXPECT_FALSE(ec.has_location());
    EXPECT_TRUE(ec.equals(0, system_category()));
    EXPECT_FALSE(ec.equals(0, generic_category()));
}

TEST(ErrorCode, FlagsWordFollowsTheFailedBit)
{
    struct row {
        int value;
        const error_category& cat;
        std::uintptr_t flags;
    } rows[] = {
        {5, system_category(), 3}, {0, system_category(), 2}, {11, generic_category(), 3},
        {7, picky, 2},             {8, picky, 3},             {0, interop_category(), 2},
    };
    // Bit 0 of the state word must equal failed(): 3 for failing values, 2 for values the category
    // calls success, such as 0 or picky's 7; every code built here from a value and a category has
    // bit 1 set.
    for (const row& r : rows) {
        error_code ec(r.value, r.cat);
        EXPECT_EQ(flags_of(ec), r.flags) << r.cat.name() << ' ' << r.value;
        EXPECT_EQ(ec.failed(), (r.flags & 1) != 0);
    }
    // clear() must return the state word to 0, the same as a default-constructed code.
    error_code ec(5, system_category());
    ec.clear();
    EXPECT_EQ(flags_of(ec), 0u);
}

TEST(ErrorCode, ToStringAndWhat)
{
    EXPECT_EQ(error_code(5, system_category()).to_string(), "system:5");
    EXPECT_EQ(error_code(11, generic_category()).to_string(), "generic:11");
    EXPECT_EQ(error_code(-3, picky).to_string(), "picky:-3");

    // what() is the message followed by the to_string() text in brackets.
    error_code ec(50, system_category());
    EXPECT_EQ(ec.what(), ec.message() + " [system:50]");
}

TEST(ErrorCode, Locations)
{
    // location() must return this very object, as the address comparison below checks, and a code
    // with a location still has bit 0 set for a failing value.
    static constexpr source_location here("a", 12, "f");
    error_code ec(4, picky, &here);
    EXPECT_TRUE(ec.has_location());
    EXPECT_EQ(flags_of(ec) & 1, 1u);
    EXPECT_EQ(&ec.location(), &here);
    EXPECT_EQ(ec.what(), "picky 4 [picky:4 at a:12 in function 'f']");

    // With a column as the fourth argument, to_string() yields file:line:column and leaves out the
    // function.
    static constexpr source_location with_column("b.cpp", 3, "", 9);
    EXPECT_EQ(with_column.to_string(), "b.cpp:3:9");
    static constexpr source_location unknown("c.cpp", 0, "g");
    EXPECT_EQ(unknown.to_string(), "(unknown source location)");
    EXPECT_EQ(error_code(7, picky, &unknown).what(), "picky 7 [picky:7 at (unknown source location)]");
    EXPECT_FALSE(error_code(7, picky, &unknown).failed());

    EXPECT_EQ(error_code(1, picky).location().line(), 0u);
    EXPECT_STREQ(error_code(1, picky).location().file_name(), "");
}

TEST(ErrorCode, HoldsAStandardLibraryCode)
{
    std::error_code std_ec = std::make_error_code(std::errc::invalid_argument);
    error_code ec(std_ec);
    // A code wrapping a std::error_code has state word 1: failed, with bit 1 clear.
    EXPECT_EQ(flags_of(ec), 1u);
    // The expected value takes the address of std::generic_category() modulo 2097143, multiplies
    // it by 1000 and adds EINVAL: with EINVAL as e, a remainder of 5 gives e + 5000.
    auto folded = reinterpret_cast<std::uintptr_t>(&std::generic_category()) % 2097143u;
    EXPECT_EQ(ec.value(), static_cast<int>(static_cast<unsigned>(EINVAL) + 1000u * static_cast<unsigned>(folded)));
    EXPECT_TRUE(ec.category() == interop_category());
    EXPECT_STREQ(ec.category_name(), "std:unknown");
    EXPECT_EQ(ec.to_string(), "std:generic:" + std::to_string(EINVAL));
    EXPECT_EQ(ec.message(), std_ec.message());
    EXPECT_TRUE(ec.failed());
    // Such a code equals only its folded value in interop_category, not the original errno in the
    // generic category.
    EXPECT_TRUE(ec.equals(ec.value(), interop_category()));
    EXPECT_FALSE(ec.equals(EINVAL, generic_category()));
    // A default std::error_code, value 0, does not make the wrapping code fail.
    EXPECT_FALSE(error_code(std::error_code()).failed());
}

TEST(ErrorCategory, BufferFormOfTheBase)
{
    // Size 0 must write nothing and return the buffer itself; size 1 leaves room only for the
    // terminator.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(picky.message(3, buffer, 0), buffer);
    EXPECT_STREQ(buffer, "xxxxxxx");
    EXPECT_STREQ(picky.message(3, buffer, 1), "");
    EXPECT_STREQ(picky.message(3, buffer, sizeof buffer), "picky 3");
    // The 8-byte buffer truncates "picky 12345" to its first 7 characters plus the terminator.
    EXPECT_STREQ(picky.message(12345, buffer, sizeof buffer), "picky 1");

    char big[64];
    // message() throws for 99, so the base's buffer form returns its fallback text instead of
    // letting the exception out.
    EXPECT_STREQ(picky.message(99, big, sizeof big), "No message text available for error 99");
}

TEST(ErrorCategory, GenericMessages)
{
    EXPECT_EQ(generic_category().message(ENOENT), std::strerror(ENOENT));
    std::string full = std::strerror(ENOENT);
    char buffer[6];
    // A 6-byte buffer receives the first 5 characters of strerror's text; a 1-byte buffer only the
    // terminator, and size 0 leaves the byte as it was.
    EXPECT_STREQ(generic_category().message(ENOENT, buffer, sizeof buffer), full.substr(0, 5).c_str());
    char one[1] = {'x'};
    EXPECT_STREQ(generic_category().message(ENOENT, one, 1), "");
    char none[1] = {'x'};
    generic_category().message(ENOENT, none, 0);
    EXPECT_EQ(none[0], 'x');
}

TEST(ErrorCategory, InteropMessages)
{
    EXPECT_STREQ(interop_category().name(), "std:unknown");
    EXPECT_EQ(interop_category().message(-17), "Unknown interop error -17");
    char buffer[10];
    // The 10-byte buffer holds the first 9 characters of "Unknown interop error 5".
    EXPECT_STREQ(interop_category().message(5, buffer, sizeof buffer), "Unknown i");
}

// Every Windows error with a portable equivalent, by the errno value (of the Windows C run-time) it
// maps to; each also as the HRESULT that wraps it (facility 7).
TEST(ErrorCondition, SystemValuesMapToErrno)
{
    const struct {
        int errno_value;
        std::initializer_list<int> windows_errors;
    } table[] = {
        {2, {2, 3, 53, 67, 123}},
        {4, {10004}},
        {5, {25, 29, 30, 110, 1011, 1012, 1013}},
        {9, {10009}},
        {11, {21, 1237}},
        {12, {8, 14}},
        {13, {5, 12, 16, 19, 32, 82, 998, 10013}},
        {14, {10014}},
        {16, {142, 170, 2401, 2404}},
        {17, {80, 183}},
        {18, {17}},
        {19, {15, 20, 55}},
        {22, {6, 87, 131, 267, 4393, 10022}},
        {24, {4, 10024}},
        {28, {39, 112}},
        {32, {109}},
        {38, {111, 206, 10063}},
        {39, {33, 212}},
        {40, {1}},
        {41, {145}},
        {100, {10048}},
        {101, {10049}},
        {102, {10047}},
        {103, {10037}},
        {105, {995}},
        {106, {1236, 10053}},
        {107, {10061}},
        {108, {10054}},
        {109, {10039}},
        {110, {10065}},
        {112, {10036}},
        {113, {10056}},
        {115, {10040}},
        {116, {10050}},
        {117, {10052}},
        {118, {10051}},
        {119, {10055}},
        {123, {10042}},
        {126, {10057}},
        {128, {10038}},
        {129, {50}},
        {130, {10045}},
        {135, {10043}},
        {136, {10041}},
        {138, {121, 258, 1460, 10060}},
        {140, {10035}},
    };
    for (const auto& row : table) {
        for (int windows_error : row.windows_errors) {
            // The facility-7 form is 0x80070000 ORed with the error, so error 2 becomes
            // 0x80070002; both forms must map to the same errno and compare equal to that generic
            // condition.
            const int hresult = static_cast<int>(0x80070000u | static_cast<unsigned>(windows_error));
            for (int value : {windows_error, hresult}) {
                const error_condition c = system_category().default_error_condition(value);
                EXPECT_EQ(c.value(), row.errno_value) << value;
                EXPECT_TRUE(c.category() == generic_category()) << value;
                // A mapped condition keeps no category pointer: it is generic by default.
                EXPECT_EQ(c, error_condition(row.errno_value)) << value;
                EXPECT_TRUE(error_code(value, system_category()) == error_condition(row.errno_value, generic_category()))
                    << value;
            }
        }
    }
}

TEST(ErrorCondition, UnmappedValuesStayInTheSystemCategory)
{
    const int unmapped[] = {
        1168, 7, 9, 124, 10000, 65535,
        static_cast<int>(0x80071168u), // an HRESULT wrapping an unmapped error keeps its whole value
        static_cast<int>(0x80040005u), // facility 4: not a wrapped Windows error
        0x00070005,                    // facility 7 but not negative: not an HRESULT
        static_cast<int>(0x80000005u), -5,
    };
    // Unmapped values come back unchanged and keep the system category.
    for (int value : unmapped) {
        const error_condition c = system_category().default_error_condition(value);
        EXPECT_EQ(c.value(), value) << value;
        EXPECT_TRUE(c.category() == system_category()) << value;
    }
    // Comparing a code with a condition goes through the mapping, so an unmapped error differs
    // from the same number in the generic category.
    EXPECT_FALSE(error_code(1168, system_category()) == error_condition(1168, generic_category()));
    // Success maps to success, plain or wrapped.
    for (int value : {0, static_cast<int>(0x80070000u)})
        EXPECT_EQ(system_category().default_error_condition(value), error_condition(0, generic_category())) << value;
}

TEST(ErrorCondition, Equality)
{
    // A condition built from a value alone is generic, equal to the explicit generic form either
    // way round, and a default condition is generic 0.
    EXPECT_EQ(error_condition(2), error_condition(2, generic_category()));
    EXPECT_EQ(error_condition(2, generic_category()), error_condition(2));
    EXPECT_NE(error_condition(2, system_category()), error_condition(2, generic_category()));
    EXPECT_NE(error_condition(2, system_category()), error_condition(2));
    EXPECT_NE(error_condition(2), error_condition(3));
    EXPECT_EQ(error_condition(), error_condition(0));
    EXPECT_TRUE(error_condition().category() == generic_category());
}

TEST(ThrowRequest, IsTheFixedSentinelAddress)
{
    // throw_request() must sit at address 8, and is_throw_request() must tell it apart from an
    // ordinary default code.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&throw_request()), 8u);
    EXPECT_TRUE(is_throw_request(throw_request()));
    error_code ec;
    EXPECT_FALSE(is_throw_request(ec));
}
