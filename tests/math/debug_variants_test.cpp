// The debug variants differ from the release ones only in checks that cannot fail: every export gives
// the same result and errno. Both variants are loaded by name, side by side.
#include "libraries.hpp"
#include "samples.hpp"

#include <windows.h>

#include <cstring>
#include <string>

namespace math_test {
namespace {

// Looks up an export of the loaded module by name. A missing name records a non-fatal failure that
// names it and yields a null pointer, and each caller stops on that with ASSERT_TRUE before
// calling anything.
template <class F>
F export_of(HMODULE module, const std::string& name)
{
    const FARPROC p = GetProcAddress(module, name.c_str());
    EXPECT_NE(p, nullptr) << name;
    // The detour through void (*)() tells the compiler the signature change is intended.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// Compares the object bytes rather than using ==, so a NaN matches an identical NaN and +0 does
// not match -0.
template <class T>
bool same_bits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Loads the release and debug DLLs and calls each export named with the suffix in both, at every
// sample argument. type_code is the mangled letter for T, used to build the names of the
// classification templates.
template <class T>
void compare_variants(const wchar_t* release_name, const wchar_t* debug_name, const std::string& suffix,
                      const std::string& type_code)
{
    const HMODULE release = LoadLibraryW(release_name);
    const HMODULE debug = LoadLibraryW(debug_name);
    ASSERT_NE(release, nullptr);
    ASSERT_NE(debug, nullptr);
    const std::vector<double> xs = sample_arguments();

    // A generic lambda that makes one call with the same arguments in each variant. It compares
    // both the result bits and the errno each call leaves, as captured by call_watching_errno, and
    // prints the argument tuple on failure.
    auto compare = [&](const std::string& name, auto r, auto d, auto... args) {
        int error_r, error_d;
        using R = decltype(r(args...));
        const R vr = call_watching_errno<R>([&] { return r(args...); }, error_r);
        const R vd = call_watching_errno<R>([&] { return d(args...); }, error_d);
        EXPECT_TRUE(same_bits(vr, vd)) << name << testing::PrintToString(std::make_tuple(args...));
        EXPECT_EQ(error_r, error_d) << name << testing::PrintToString(std::make_tuple(args...));
    };

    for (const char* f : {"acosh", "asinh", "atanh", "cbrt", "erf", "erfc", "expm1", "lgamma", "log1p", "round",
                          "tgamma", "trunc"}) {
        const std::string name = std::string("velto_") + f + suffix;
        auto r = export_of<T (*)(T)>(release, name);
        auto d = export_of<T (*)(T)>(debug, name);
        ASSERT_TRUE(r && d);
        for (double x : xs)
            compare(name, r, d, static_cast<T>(x));
    }
    // The second argument comes from (i * 7 + 3) % size. With 10 samples, i = 0 is paired with
    // xs[3] and i = 1 with xs[0].
    for (const char* f : {"copysign", "fmax", "fmin", "hypot", "nextafter"}) {
        const std::string name = std::string("velto_") + f + suffix;
        auto r = export_of<T (*)(T, T)>(release, name);
        auto d = export_of<T (*)(T, T)>(debug, name);
        ASSERT_TRUE(r && d);
        for (std::size_t i = 0; i < xs.size(); ++i)
            compare(name, r, d, static_cast<T>(xs[i]), static_cast<T>(xs[(i * 7 + 3) % xs.size()]));
    }
    {
        // The second parameter of nexttoward is velto_long_double for every T, so it needs its own
        // signature.
        const std::string name = "velto_nexttoward" + suffix;
        auto r = export_of<T (*)(T, velto_long_double)>(release, name);
        auto d = export_of<T (*)(T, velto_long_double)>(debug, name);
        ASSERT_TRUE(r && d);
        for (std::size_t i = 0; i < xs.size(); ++i)
            compare(name, r, d, static_cast<T>(xs[i]), static_cast<velto_long_double>(xs[(i * 7 + 3) % xs.size()]));
    }
    {
        // These return integers rather than T. Failures are labelled with the short names lround
        // and llround.
        auto r = export_of<long (*)(T)>(release, "velto_lround" + suffix);
        auto d = export_of<long (*)(T)>(debug, "velto_lround" + suffix);
        auto rr = export_of<long long (*)(T)>(release, "velto_llround" + suffix);
        auto dd = export_of<long long (*)(T)>(debug, "velto_llround" + suffix);
        ASSERT_TRUE(r && d && rr && dd);
        for (double x : xs) {
            compare("lround", r, d, static_cast<T>(x));
            compare("llround", rr, dd, static_cast<T>(x));
        }
    }
    // The classification templates, by their mangled names.
    for (const char* f : {"5isinf", "5isnan", "7signbit", "8isfinite", "8isnormal"}) {
        // For T = double and f = "5isinf" this gives _ZN5velto4math3tr15isinfIdEEbT_, the mangled
        // velto::math::tr1::isinf<double> returning bool. Each digit prefix is the length of the
        // identifier that follows it.
        const std::string name = std::string("_ZN5velto4math3tr1") + f + "I" + type_code + "EEbT_";
        auto r = export_of<bool (*)(T)>(release, name);
        auto d = export_of<bool (*)(T)>(debug, name);
        ASSERT_TRUE(r && d);
        for (double x : xs)
            compare(name, r, d, static_cast<T>(x));
    }
    // fpclassify returns int, hence the "i" in its mangled name and its own lookup. The 10 is the
    // length of "fpclassify".
    const std::string name = "_ZN5velto4math3tr110fpclassifyI" + type_code + "EEiT_";
    auto r = export_of<int (*)(T)>(release, name);
    auto d = export_of<int (*)(T)>(debug, name);
    ASSERT_TRUE(r && d);
    for (double x : xs)
        compare(name, r, d, static_cast<T>(x));
}

TEST(debug_variants, double_library_gives_the_release_results)
{
    // The double exports have no suffix, and d is the mangled code for double.
    compare_variants<double>(L"velto_math_c99.dll", L"velto_math_c99_debug.dll", "", "d");
}

TEST(debug_variants, float_library_gives_the_release_results)
{
    compare_variants<float>(L"velto_math_c99f.dll", L"velto_math_c99f_debug.dll", "f", "f");
}

// The exports take the platform's long double, binary64.
TEST(debug_variants, long_double_library_gives_the_release_results)
{
    // The mangled code e denotes long double.
    compare_variants<velto_long_double>(L"velto_math_c99l.dll", L"velto_math_c99l_debug.dll", "l", "e");
}

} // namespace
} // namespace math_test
