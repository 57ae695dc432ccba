// UTF-8 -> UTF-16 and back: convert_to_buffer and the stack strings against the platform's
// MultiByteToWideChar / WideCharToMultiByte (the baseline of each table) on the same texts. The texts
// are file-name sized (under 256 units, so the stack strings stay in the object) plus one long text
// for throughput; each table's title gives its size, so MB/s = bytes / (ns/op) * 1000.
#include <bench/harness.hpp>
#include <velto/winutf/stackstring.hpp>
#include <velto/winutf/utf.hpp>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using velto::winutf::detail::convert_to_buffer;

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

void run(const std::string& name, const std::string& text)
{
    const std::wstring wtext = wide(text);
    std::vector<wchar_t> wout(2 * text.size() + 1);
    std::vector<char> out(4 * wtext.size() + 1);
    const int n8 = static_cast<int>(text.size());
    const int n16 = static_cast<int>(wtext.size());

    const std::string to16 = name + ", UTF-8 -> UTF-16, " + std::to_string(text.size()) + " bytes in";
    bench::table(to16)
        .add("MultiByteToWideChar (CP_UTF8)",
             [&] {
                 const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), n8, wout.data(), n8);
                 wout[n] = L'\0';
                 bench::keep(wout[0]);
             })
        .add("convert_to_buffer",
             [&] { bench::keep(convert_to_buffer(wout.data(), wout.size(), text.data(), text.data() + n8)); })
        .add("wide_stackstring::convert",
             [&] {
                 velto::winutf::wide_stackstring s;
                 bench::keep(*s.convert(text.data(), text.data() + n8));
             })
        .print();

    const std::string to8 = name + ", UTF-16 -> UTF-8, " + std::to_string(text.size()) + " bytes out";
    bench::table(to8)
        .add("WideCharToMultiByte (CP_UTF8)",
             [&] {
                 const int n = WideCharToMultiByte(CP_UTF8, 0, wtext.data(), n16, out.data(),
                                                   static_cast<int>(out.size()), nullptr, nullptr);
                 out[n] = '\0';
                 bench::keep(out[0]);
             })
        .add("convert_to_buffer",
             [&] { bench::keep(convert_to_buffer(out.data(), out.size(), wtext.data(), wtext.data() + n16)); })
        .add("narrow_stackstring::convert",
             [&] {
                 velto::winutf::narrow_stackstring s;
                 bench::keep(*s.convert(wtext.data(), wtext.data() + n16));
             })
        .print();
}

} // namespace

int main()
{
    run("ASCII", repeat_to("C:\\Users\\build\\project\\source_file.cpp ", 250));
    run("Latin", repeat_to("R\xC3\xA9sum\xC3\xA9 na\xC3\xAFve fa\xC3\xA7" "ade \xC3\xBC" "ber ", 250));
    run("CJK", repeat_to("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD", 250));
    run("emoji", repeat_to("\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80 ", 250));
    run("mixed invalid", repeat_to("ab\xFF\xC3\xA9\xC3\x41\xE2\x82\xAC\xED\xA0\x80z\xF0\x9F\x98", 250));
    run("long mixed", repeat_to("text \xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80 ", 64 * 1024));
}
