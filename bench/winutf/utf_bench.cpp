// UTF-8 -> UTF-16 and back against the platform's MultiByteToWideChar / WideCharToMultiByte (the
// baseline of each table), on ASCII, Latin, CJK, emoji and mixed invalid text.
//
// - 1 MiB into a reused buffer: the platform function and convert_to_buffer write into ready buffers,
//   convert_to_buffer on the widest vector road the processor has, on the SSSE3 road (the widest of
//   processors without AVX2) and on the SSE2 floor;
//   convert_code_points is the one-code-point-at-a-time conversion convert_to_buffer must match.
// - Stack strings: a file-name sized text that stays in the object, against the platform function
//   writing into a local array; a 4 KiB text that goes to the heap, against the platform function
//   sizing, allocating, converting and freeing.
// Each title gives the sizes actually read and written, so MB/s = bytes / (ns/op) * 1000.
#include <bench/harness.hpp>
#include <velto/winutf/stackstring.hpp>
#include <velto/winutf/utf.hpp>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using velto::winutf::detail::available_simd_level;
using velto::winutf::detail::convert_code_points;
using velto::winutf::detail::convert_to_buffer;
using velto::winutf::detail::limit_simd_level;
using velto::winutf::detail::simd_level;

// Rows interleave, so each row that converts sets its road before its batches.
void widest_road()
{
    limit_simd_level(simd_level::avx2);
}

void ssse3_road()
{
    limit_simd_level(simd_level::ssse3);
}

void sse2_road()
{
    limit_simd_level(simd_level::sse2);
}

std::string repeat_to(const std::string& piece, std::size_t bytes)
{
    std::string s;
    while (s.size() + piece.size() <= bytes)
        s += piece;
    return s;
}

std::wstring wide(const std::string& s)
{
    std::vector<wchar_t> w(s.size() + 1);
    convert_to_buffer(w.data(), w.size(), s.data(), s.data() + s.size());
    return w.data();
}

std::string narrow(const std::wstring& s)
{
    std::vector<char> n(3 * s.size() + 1);
    convert_to_buffer(n.data(), n.size(), s.data(), s.data() + s.size());
    return n.data();
}

struct kind {
    const char* name;
    std::string piece;
};

// The UTF-16 side is the UTF-8 text's conversion, so for mixed invalid text it holds U+FFFD where the
// UTF-8 side had a malformed sequence, and its UTF-8 form is longer than the text it came from.
void reused_buffer(const kind& k)
{
    const std::string text = repeat_to(k.piece, 1 << 20);
    const std::wstring wtext = wide(text);
    const std::string back = narrow(wtext);
    const int n8 = static_cast<int>(text.size());
    const int n16 = static_cast<int>(wtext.size());
    // Room for the worst case of the input length, as a caller sizes a buffer it reuses.
    std::vector<wchar_t> wout(text.size() + 1);
    std::vector<char> out(3 * wtext.size() + 1);

    bench::table(std::string(k.name) + ", UTF-8 -> UTF-16 into a reused buffer, " + std::to_string(text.size())
                 + " bytes -> " + std::to_string(wtext.size()) + " units")
        .add("MultiByteToWideChar (CP_UTF8)",
             [&] {
                 const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), n8, wout.data(), n8);
                 wout[n] = L'\0';
                 bench::keep(wout[0]);
             })
        .add("convert_to_buffer",
             [&] { bench::keep(convert_to_buffer(wout.data(), wout.size(), text.data(), text.data() + n8)); },
             widest_road)
        .add("convert_to_buffer, SSSE3 road",
             [&] { bench::keep(convert_to_buffer(wout.data(), wout.size(), text.data(), text.data() + n8)); },
             ssse3_road)
        .add("convert_to_buffer, SSE2 road",
             [&] { bench::keep(convert_to_buffer(wout.data(), wout.size(), text.data(), text.data() + n8)); },
             sse2_road)
        .add("convert_code_points (one at a time)",
             [&] { bench::keep(convert_code_points(wout.data(), wout.size(), text.data(), text.data() + n8)); })
        .print();

    bench::table(std::string(k.name) + ", UTF-16 -> UTF-8 into a reused buffer, " + std::to_string(wtext.size())
                 + " units -> " + std::to_string(back.size()) + " bytes")
        .add("WideCharToMultiByte (CP_UTF8)",
             [&] {
                 const int n = WideCharToMultiByte(CP_UTF8, 0, wtext.data(), n16, out.data(),
                                                   static_cast<int>(out.size()), nullptr, nullptr);
                 out[n] = '\0';
                 bench::keep(out[0]);
             })
        .add("convert_to_buffer",
             [&] { bench::keep(convert_to_buffer(out.data(), out.size(), wtext.data(), wtext.data() + n16)); },
             widest_road)
        .add("convert_to_buffer, SSSE3 road",
             [&] { bench::keep(convert_to_buffer(out.data(), out.size(), wtext.data(), wtext.data() + n16)); },
             ssse3_road)
        .add("convert_to_buffer, SSE2 road",
             [&] { bench::keep(convert_to_buffer(out.data(), out.size(), wtext.data(), wtext.data() + n16)); },
             sse2_road)
        .add("convert_code_points (one at a time)",
             [&] { bench::keep(convert_code_points(out.data(), out.size(), wtext.data(), wtext.data() + n16)); })
        .print();
    widest_road();
}

// A name whose UTF-8 form, also after the round trip through UTF-16, fits the 255 bytes of the
// stack strings' objects.
std::string name_sized(const std::string& piece)
{
    std::string s;
    while (narrow(wide(s + piece)).size() <= 255)
        s += piece;
    return s;
}

template <class Stackstring>
bool in_object(const Stackstring& s)
{
    const char* p = reinterpret_cast<const char*>(s.get());
    return p >= reinterpret_cast<const char*>(&s) && p < reinterpret_cast<const char*>(&s + 1);
}

void stack_strings(const kind& k)
{
    const std::string name = name_sized(k.piece);
    const std::wstring wname = wide(name);
    const std::string long_text = repeat_to(k.piece, 4096);
    const std::wstring wlong_text = wide(long_text);
    const std::string back = narrow(wname);
    const std::string long_back = narrow(wlong_text);
    {
        velto::winutf::wide_stackstring w(name.c_str());
        velto::winutf::narrow_stackstring n(wname.c_str());
        velto::winutf::wide_stackstring wl(long_text.c_str());
        velto::winutf::narrow_stackstring nl(wlong_text.c_str());
        if (!in_object(w) || !in_object(n) || in_object(wl) || in_object(nl))
            std::printf("(%s: the texts do not take the roads the titles say)\n", k.name);
    }

    bench::table(std::string(k.name) + ", wide_stackstring in the object, " + std::to_string(name.size())
                 + " bytes -> " + std::to_string(wname.size()) + " units")
        .add("MultiByteToWideChar into a local array",
             [&] {
                 wchar_t local[256];
                 const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), local, 255);
                 local[n] = L'\0';
                 bench::keep(local);
             })
        .add("wide_stackstring::convert",
             [&] {
                 velto::winutf::wide_stackstring s;
                 bench::keep(*s.convert(name.data(), name.data() + name.size()));
             })
        .print();

    bench::table(std::string(k.name) + ", narrow_stackstring in the object, " + std::to_string(wname.size())
                 + " units -> " + std::to_string(back.size()) + " bytes")
        .add("WideCharToMultiByte into a local array",
             [&] {
                 char local[256];
                 const int n = WideCharToMultiByte(CP_UTF8, 0, wname.data(), static_cast<int>(wname.size()), local,
                                                   255, nullptr, nullptr);
                 local[n] = '\0';
                 bench::keep(local);
             })
        .add("narrow_stackstring::convert",
             [&] {
                 velto::winutf::narrow_stackstring s;
                 bench::keep(*s.convert(wname.data(), wname.data() + wname.size()));
             })
        .print();

    bench::table(std::string(k.name) + ", wide_stackstring on the heap, " + std::to_string(long_text.size())
                 + " bytes -> " + std::to_string(wlong_text.size()) + " units")
        .add("MultiByteToWideChar: size, allocate, convert, free",
             [&] {
                 const int in = static_cast<int>(long_text.size());
                 const int n = MultiByteToWideChar(CP_UTF8, 0, long_text.data(), in, nullptr, 0);
                 std::unique_ptr<wchar_t[]> p(new wchar_t[n + 1]);
                 MultiByteToWideChar(CP_UTF8, 0, long_text.data(), in, p.get(), n);
                 p[n] = L'\0';
                 bench::keep(p[0]);
             })
        .add("wide_stackstring::convert",
             [&] {
                 velto::winutf::wide_stackstring s;
                 bench::keep(*s.convert(long_text.data(), long_text.data() + long_text.size()));
             })
        .print();

    bench::table(std::string(k.name) + ", narrow_stackstring on the heap, " + std::to_string(wlong_text.size())
                 + " units -> " + std::to_string(long_back.size()) + " bytes")
        .add("WideCharToMultiByte: size, allocate, convert, free",
             [&] {
                 const int in = static_cast<int>(wlong_text.size());
                 const int n = WideCharToMultiByte(CP_UTF8, 0, wlong_text.data(), in, nullptr, 0, nullptr, nullptr);
                 std::unique_ptr<char[]> p(new char[n + 1]);
                 WideCharToMultiByte(CP_UTF8, 0, wlong_text.data(), in, p.get(), n, nullptr, nullptr);
                 p[n] = '\0';
                 bench::keep(p[0]);
             })
        .add("narrow_stackstring::convert",
             [&] {
                 velto::winutf::narrow_stackstring s;
                 bench::keep(*s.convert(wlong_text.data(), wlong_text.data() + wlong_text.size()));
             })
        .print();
}

} // namespace

int main()
{
    const simd_level road = available_simd_level();
    std::printf("Widest vector road: %s\n",
                road == simd_level::avx2 ? "AVX2" : road == simd_level::ssse3 ? "SSSE3" : "SSE2");
    const kind kinds[] = {
        {"ASCII", "C:\\Users\\build\\project\\source_file.cpp "},
        {"Latin", "R\xC3\xA9sum\xC3\xA9 na\xC3\xAFve fa\xC3\xA7" "ade \xC3\xBC" "ber "},
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD"},
        {"emoji", "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80 "},
        {"mixed invalid", "ab\xFF\xC3\xA9\xC3\x41\xE2\x82\xAC\xED\xA0\x80z\xF0\x9F\x98"},
    };
    for (const kind& k : kinds)
        reused_buffer(k);
    for (const kind& k : kinds)
        stack_strings(k);
}
