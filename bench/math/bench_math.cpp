// ns per call of each exported function against the same function of the platform's C run-time
// (ucrtbase.dll, loaded here; the first baseline) and of the mingw run-time this program is linked
// with (the second), on the same arguments. All are called through pointers, so that none is expanded
// inline or folded.
#include <bench/harness.hpp>

#include <velto/math/c99.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each row cycles through the same 1024 arguments, taking them modulo this count, so a batch
// longer than 1024 calls sees every argument equally often.
constexpr std::size_t argument_count = 1024;

// Only the functions whose name contains this text (the first command-line argument) are measured.
std::string only;

// Set in main before any suite runs; platform() resolves every baseline through this handle.
HMODULE ucrtbase;

// The platform's function of this name (some, as hypotf, only with a leading underscore), with the
// type of ours: the platform's long double is double.
template <class F>
F platform(const std::string& name, F)
{
    // The plain name is tried first and the underscored one only when it is absent.
    FARPROC f = GetProcAddress(ucrtbase, name.c_str());
    if (!f)
        f = GetProcAddress(ucrtbase, ("_" + name).c_str());
    // A missing function ends the whole run with exit code 1, so no row is ever timed through a
    // null pointer.
    if (!f) {
        std::fprintf(stderr, "ucrtbase.dll has no %s\n", name.c_str());
        std::exit(1);
    }
    // F is deduced from the argument at the call site (our own function), so the looked-up address
    // takes exactly our signature.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}

// A linear congruential step per value; the top 53 bits of the state, scaled by 2^-53, give a
// fraction in [0, 1) that is mapped onto [lo, hi).
std::vector<double> uniform(double lo, double hi, std::uint64_t seed)
{
    std::vector<double> v(argument_count);
    for (auto& x : v) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // With lo = -5 and hi = 5, a fraction of 0.5 (seed >> 11 equal to 2^52) gives x = 0.
        x = lo + (hi - lo) * static_cast<double>(seed >> 11) * 0x1p-53;
    }
    return v;
}

template <class T>
struct arguments {
    std::vector<T> x, y;
    // x and y come from fixed seeds 1 and 2, so they are reproducible and differ from each other;
    // for float the doubles are narrowed on conversion. Unary comparisons read only x.
    arguments(double lo, double hi) : x(convert(uniform(lo, hi, 1))), y(convert(uniform(lo, hi, 2))) {}
    static std::vector<T> convert(const std::vector<double>& d) { return std::vector<T>(d.begin(), d.end()); }
};

template <class R, class T>
void compare_unary(const std::string& name, R (*crt)(T), R (*velto)(T), const arguments<T>& args)
{
    // A substring filter: "gamma" keeps tgamma, lgamma, tgammaf and lgammaf.
    if (name.find(only) == std::string::npos)
        return;
    R (*volatile system)(T) = platform(name, velto);
    R (*volatile mingw)(T) = crt;
    R (*volatile ours)(T) = velto;
    // One counter serves calibration and all three rows, so successive calls walk on through the
    // arrays rather than restarting at the first argument.
    std::size_t i = 0;
    // With two baselines, the velto row gets a ratio against ucrtbase and one against mingw, while
    // the mingw row is compared only with ucrtbase.
    bench::table(name, 2)
        .add("ucrtbase.dll " + name, [&] { bench::keep(system(args.x[i++ % argument_count])); })
        .add("mingw run-time " + name, [&] { bench::keep(mingw(args.x[i++ % argument_count])); })
        .add("velto_" + name, [&] { bench::keep(ours(args.x[i++ % argument_count])); })
        .print();
}

// Y and Z differ for nexttoward only: the mingw run-time's direction is this compiler's long double,
// ours and the platform's binary64.
template <class T, class Y, class Z = Y>
void compare_binary(const std::string& name, T (*crt)(T, Y), T (*velto)(T, Z), const arguments<T>& args)
{
    if (name.find(only) == std::string::npos)
        return;
    T (*volatile system)(T, Z) = platform(name, velto);
    T (*volatile mingw)(T, Y) = crt;
    T (*volatile ours)(T, Z) = velto;
    std::size_t i = 0;
    // The same index k feeds both x and y, so each call gets a matched pair.
    auto call = [&](auto f) {
        const std::size_t k = i++ % argument_count;
        bench::keep(f(args.x[k], args.y[k]));
    };
    bench::table(name, 2)
        .add("ucrtbase.dll " + name, [&] { call(system); })
        .add("mingw run-time " + name, [&] { call(mingw); })
        .add("velto_" + name, [&] { call(ours); })
        .print();
}

// Declared only: just the double and float specializations below exist.
template <class T>
struct suite;

template <>
struct suite<double> {
    static void run()
    {
        // The ranges keep log1p above -1, acosh at or above 1 and atanh inside (-1, 1), within
        // their domains.
        compare_unary<double, double>("tgamma", std::tgamma, velto_tgamma, {-10.3, 30});
        compare_unary<double, double>("lgamma", std::lgamma, velto_lgamma, {0.1, 100});
        compare_unary<double, double>("erf", std::erf, velto_erf, {-5, 5});
        compare_unary<double, double>("erfc", std::erfc, velto_erfc, {-5, 5});
        compare_unary<double, double>("log1p", std::log1p, velto_log1p, {-0.9, 10});
        compare_unary<double, double>("expm1", std::expm1, velto_expm1, {-5, 5});
        compare_unary<double, double>("cbrt", std::cbrt, velto_cbrt, {-1e6, 1e6});
        compare_binary<double, double>("hypot", std::hypot, velto_hypot, {-1e3, 1e3});
        compare_unary<double, double>("acosh", std::acosh, velto_acosh, {1, 100});
        compare_unary<double, double>("asinh", std::asinh, velto_asinh, {-100, 100});
        compare_unary<double, double>("atanh", std::atanh, velto_atanh, {-0.99, 0.99});
        compare_unary<double, double>("round", std::round, velto_round, {-1e6, 1e6});
        compare_unary<double, double>("trunc", std::trunc, velto_trunc, {-1e6, 1e6});
        // The result type differs from the argument type here, so R is long and T is double.
        compare_unary<long, double>("lround", std::lround, velto_lround, {-1e6, 1e6});
        compare_unary<long long, double>("llround", std::llround, velto_llround, {-1e6, 1e6});
        compare_binary<double, double>("nextafter", std::nextafter, velto_nextafter, {-1e6, 1e6});
        // The y values are doubles, converted at the call to long double for the mingw row and to
        // velto_long_double for the other two.
        compare_binary<double, long double, velto_long_double>("nexttoward", std::nexttoward, velto_nexttoward, {-1e6, 1e6});
        compare_binary<double, double>("copysign", std::copysign, velto_copysign, {-1e6, 1e6});
        compare_binary<double, double>("fmax", std::fmax, velto_fmax, {-1e6, 1e6});
        compare_binary<double, double>("fmin", std::fmin, velto_fmin, {-1e6, 1e6});
    }
};

template <>
struct suite<float> {
    static void run()
    {
        // The explicit float template arguments select the float overloads of the std functions;
        // the ucrtbase names carry the f suffix.
        compare_unary<float, float>("tgammaf", std::tgamma, velto_tgammaf, {-10.3, 30});
        compare_unary<float, float>("lgammaf", std::lgamma, velto_lgammaf, {0.1, 100});
        compare_unary<float, float>("erff", std::erf, velto_erff, {-5, 5});
        compare_unary<float, float>("erfcf", std::erfc, velto_erfcf, {-5, 5});
        compare_unary<float, float>("log1pf", std::log1p, velto_log1pf, {-0.9, 10});
        compare_unary<float, float>("expm1f", std::expm1, velto_expm1f, {-5, 5});
        compare_unary<float, float>("cbrtf", std::cbrt, velto_cbrtf, {-1e6, 1e6});
        compare_binary<float, float>("hypotf", std::hypot, velto_hypotf, {-1e3, 1e3});
        compare_unary<float, float>("acoshf", std::acosh, velto_acoshf, {1, 100});
        compare_unary<float, float>("asinhf", std::asinh, velto_asinhf, {-100, 100});
        compare_unary<float, float>("atanhf", std::atanh, velto_atanhf, {-0.99, 0.99});
        compare_unary<float, float>("roundf", std::round, velto_roundf, {-1e6, 1e6});
        compare_unary<float, float>("truncf", std::trunc, velto_truncf, {-1e6, 1e6});
        compare_unary<long, float>("lroundf", std::lround, velto_lroundf, {-1e6, 1e6});
        compare_unary<long long, float>("llroundf", std::llround, velto_llroundf, {-1e6, 1e6});
        compare_binary<float, float>("nextafterf", std::nextafter, velto_nextafterf, {-1e6, 1e6});
        compare_binary<float, long double, velto_long_double>("nexttowardf", std::nexttoward, velto_nexttowardf, {-1e6, 1e6});
        compare_binary<float, float>("copysignf", std::copysign, velto_copysignf, {-1e6, 1e6});
        compare_binary<float, float>("fmaxf", std::fmax, velto_fmaxf, {-1e6, 1e6});
        compare_binary<float, float>("fminf", std::fmin, velto_fminf, {-1e6, 1e6});
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Without an argument every function is measured.
    if (argc > 1)
        only = argv[1];
    // Must precede both suites, since platform() looks the baselines up in this module.
    ucrtbase = LoadLibraryW(L"ucrtbase.dll");
    if (!ucrtbase) {
        std::fprintf(stderr, "ucrtbase.dll could not be loaded (error %lu)\n", GetLastError());
        return 1;
    }
    // Each suite prints one table per function, double first and then float.
    suite<double>::run();
    suite<float>::run();
}
