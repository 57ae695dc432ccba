#include "../demo.hpp"

#include <velto/stacktrace/stacktrace.hpp>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// noipa: the trace shows the functions under their own names, not as specialised clones.
[[gnu::noipa]] int parse_port(const std::string& text)
{
    const int port = std::stoi(text);
    if (port <= 0 || port > 65535)
        throw std::out_of_range("port out of range: " + text);
    return port;
}

[[gnu::noipa]] int load_settings()
{
    return parse_port("-1");
}

// Indents each line of a trace for the demo's layout, at most `lines` of them.
void print_indented(const velto::stacktrace::trace& t, int lines)
{
    std::istringstream text(to_string(t));
    std::string line;
    for (int i = 0; i < lines && std::getline(text, line); ++i)
        std::cout << "     " << line << '\n';
}

} // namespace

VELTO_DEMO_SECTION(80, "stacktrace: a trace printed by the handler of a thrown exception")
{
    using velto::stacktrace::trace;

    try {
        load_settings();
    } catch (const std::exception& e) {
        const trace at_throw = trace::from_current_exception();
        std::cout << "   caught \"" << e.what() << "\"; recorded at the throw: " << at_throw.size() << " frames\n";
        print_indented(at_throw, 8);
    }

    const trace here = trace::current(0, 4);
    std::cout << "   trace::current(0, 4) from this section: " << here.size() << " frames\n";
    print_indented(here, 4);
    std::cout << "   (names, files and lines come from the modules' debug information where the engine has\n"
                 "    none; a frame in a module without it prints its offset and module path)\n";
}
