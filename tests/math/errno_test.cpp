// velto_math_errno: every math DLL, release and debug, exports it, and it gives the errno that the
// DLL's functions set (msvcrt's, the calling thread's, which is this program's own errno too).
#include <velto/math/c99.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cmath>
#include <thread>

namespace {

struct library {
    const wchar_t* dll;
    const char* acosh; // the library's acosh, which sets EDOM for 0.5
    bool is_float;
};

constexpr library libraries[] = {
    {L"velto_math_c99.dll", "velto_acosh", false},       {L"velto_math_c99_debug.dll", "velto_acosh", false},
    {L"velto_math_c99f.dll", "velto_acoshf", true},      {L"velto_math_c99f_debug.dll", "velto_acoshf", true},
    {L"velto_math_c99l.dll", "velto_acoshl", false},     {L"velto_math_c99l_debug.dll", "velto_acoshl", false},
};

template <class F>
F export_of(HMODULE module, const char* name)
{
    // The detour through void (*)() tells the compiler the signature change is intended.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST(math_errno, every_library_gives_the_errno_its_functions_set)
{
    for (const library& lib : libraries) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(lib.dll)));
        const HMODULE module = LoadLibraryW(lib.dll);
        ASSERT_NE(module, nullptr);
        const auto math_errno = export_of<int* (*)()>(module, "velto_math_errno");
        ASSERT_NE(math_errno, nullptr);
        EXPECT_EQ(math_errno(), &errno);

        *math_errno() = 0;
        // long double is the platform's binary64 in the l library: passed and returned as a double.
        const double r = lib.is_float ? export_of<float (*)(float)>(module, lib.acosh)(0.5f)
                                      : export_of<double (*)(double)>(module, lib.acosh)(0.5);
        EXPECT_TRUE(std::isnan(r));
        EXPECT_EQ(*math_errno(), EDOM);
        *math_errno() = 0; // clearing through it clears the errno that the caller reads
        EXPECT_EQ(errno, 0);
    }
}

TEST(math_errno, is_the_calling_threads_own)
{
    errno = 0;
    int* other = nullptr;
    int other_value = 0;
    std::thread([&] {
        other = velto_math_errno();
        velto_acosh(0.5);
        other_value = *velto_math_errno();
    }).join();
    EXPECT_EQ(other_value, EDOM);
    EXPECT_NE(other, velto_math_errno());
    EXPECT_EQ(velto_math_errno(), &errno);
    EXPECT_EQ(errno, 0);
}

} // namespace
