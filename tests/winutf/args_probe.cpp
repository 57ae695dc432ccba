// Started by the command-line tests with a wide command line: prints each argument of
// velto::winutf::command_line in hex, one a line, then "end" when argv ends in a null pointer, then
// the contents of the file named by the first argument, opened through velto::winutf::fopen. Its main
// function runs under the execution monitor when that library is built, as the README shows.
#include <velto/winutf/command_line.hpp>
#include <velto/winutf/cstdio.hpp>
#ifdef VELTO_WINUTF_PROBE_MONITORED
#include <velto/prg_exec_monitor/prg_exec_monitor_main.hpp>
#endif

#include <cstdio>

namespace {

int report(int argc, char* argv[])
{
    for (int i = 0; i < argc; ++i) {
        for (const char* p = argv[i]; *p != '\0'; ++p)
            std::printf("%02X", static_cast<unsigned char>(*p));
        std::printf("\n");
    }
    std::printf("%s\n", argv[argc] == nullptr ? "end" : "no end");
    if (argc > 1) {
        std::FILE* f = velto::winutf::fopen(argv[1], "rb");
        if (f == nullptr) {
            std::printf("cannot open\n");
            return 2;
        }
        char text[64];
        const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        std::printf("file: %s\n", text);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main()
{
    velto::winutf::command_line args;
#ifdef VELTO_WINUTF_PROBE_MONITORED
    return velto::prg_exec_monitor_main(&report, args.argc(), args.argv());
#else
    return report(args.argc(), args.argv());
#endif
}
