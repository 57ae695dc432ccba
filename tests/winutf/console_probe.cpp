// A program for end-to-end checks of the UTF-8 standard streams on real consoles, files and pipes;
// run by console_e2e.sh (on a pseudo-terminal) and by the stream tests (redirected, detached).
//   console_probe write        writes UTF-8 text through velto::winutf::cout
//   console_probe order        cout without a flush, then cerr, then clog, then cout again
//   console_probe read         prompts, reads one line from velto::winutf::cin, prints its bytes in hex
//   console_probe report FILE  writes into FILE which streams use a console buffer
#include <velto/winutf/cstdio.hpp>
#include <velto/winutf/iostream.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

const char* kind(std::streambuf* mine, std::streambuf* standard)
{
    return mine == standard ? "std" : "console";
}

} // namespace

int main(int argc, char** argv)
{
    namespace wu = velto::winutf;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write") {
        // U+00E9, U+20AC; the euro sign is split across two flushes on purpose.
        wu::cout << "caf\xC3\xA9 \xE2\x82" << std::flush << "\xAC!\n";
        return wu::cout.good() ? 0 : 1;
    }
    if (mode == "order") {
        wu::cout << "A";
        wu::cerr << "B";
        wu::clog << "L";
        wu::cout << "C" << std::flush;
        wu::cout << "D\n";
        return 0;
    }
    if (mode == "read") {
        // No flush: cin's tie to cout must send the prompt before the read waits.
        wu::cout << "ready>";
        std::string line;
        if (!std::getline(wu::cin, line)) {
            wu::cout << "eof\n";
            return 1;
        }
        wu::cout << "got:";
        for (unsigned char c : line) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", c);
            wu::cout << hex;
        }
        wu::cout << "\n";
        return 0;
    }
    if (mode == "report" && argc > 2) {
        std::FILE* f = wu::fopen(argv[2], "w");
        if (f == nullptr)
            return 2;
        std::fprintf(f, "cout=%s cin=%s cerr=%s clog=%s\n", kind(wu::cout.rdbuf(), std::cout.rdbuf()),
                     kind(wu::cin.rdbuf(), std::cin.rdbuf()), kind(wu::cerr.rdbuf(), std::cerr.rdbuf()),
                     kind(wu::clog.rdbuf(), std::clog.rdbuf()));
        std::fclose(f);
        return 0;
    }
    std::fprintf(stderr, "usage: console_probe write|order|read|report FILE\n");
    return 2;
}
