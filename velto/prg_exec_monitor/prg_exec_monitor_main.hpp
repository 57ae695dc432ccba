// velto::prg_exec_monitor_main: runs a program's real main function under the execution monitor.
//
//   int cpp_main(int argc, char* argv[]) { ... }
//   int main(int argc, char* argv[]) { return velto::prg_exec_monitor_main(&cpp_main, argc, argv); }
//
// A failure is reported on standard output and a verdict line is written to standard error. The result
// is 0 (cpp_main returned 0), 1 (it returned anything else) or 200 (the monitor reported a failure).
// Environment: VELTO_TEST_CATCH_SYSTEM_ERRORS=no leaves structured exceptions to the system;
// VELTO_PRG_MON_CONFIRM=no drops the "no errors detected" line.
#ifndef VELTO_PRG_EXEC_MONITOR_PRG_EXEC_MONITOR_MAIN_HPP
#define VELTO_PRG_EXEC_MONITOR_PRG_EXEC_MONITOR_MAIN_HPP

#include <velto/prg_exec_monitor/config.hpp>

namespace velto {

VELTO_PRG_EXEC_MONITOR_DECL int prg_exec_monitor_main(int (*cpp_main)(int argc, char* argv[]), int argc,
                                                      char* argv[]);

} // namespace velto

#endif // VELTO_PRG_EXEC_MONITOR_PRG_EXEC_MONITOR_MAIN_HPP
