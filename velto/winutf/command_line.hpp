// The program's arguments in UTF-8. main's own argv holds the ANSI code page, which cannot carry most
// of what a user can type ("日本" arrives as "??"); these come from the wide command line instead.
//
//   int cpp_main(int argc, char* argv[]) { ... argv in UTF-8, ready for velto::winutf::fopen ... }
//   int main()
//   {
//       velto::winutf::command_line args;
//       return velto::prg_exec_monitor_main(&cpp_main, args.argc(), args.argv());
//   }
#ifndef VELTO_WINUTF_COMMAND_LINE_HPP
#define VELTO_WINUTF_COMMAND_LINE_HPP

#include <velto/winutf/config.hpp>

namespace velto::winutf {

class command_line {
public:
    // Splits the process's wide command line (GetCommandLineW) as CommandLineToArgvW does and
    // converts each argument to UTF-8; unpaired surrogates become U+FFFD. When the platform cannot
    // split the line, argc() is 0 (its error stays in GetLastError()). Running out of memory throws
    // std::bad_alloc.
    VELTO_WINUTF_DECL command_line();
    VELTO_WINUTF_DECL ~command_line();

    // argv() points into the object's own storage.
    command_line(const command_line&) = delete;
    command_line& operator=(const command_line&) = delete;

    int argc() const noexcept { return argc_; }
    // argc() arguments followed by a null pointer, as main's; the strings may be written, up to their
    // terminators. Valid while the object lives.
    char** argv() const noexcept { return argv_; }

private:
    int argc_;
    char** argv_; // the pointers, then the UTF-8 texts they point to: one block
};

} // namespace velto::winutf

#endif // VELTO_WINUTF_COMMAND_LINE_HPP
