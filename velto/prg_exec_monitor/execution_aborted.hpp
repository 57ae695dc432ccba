// velto::execution_aborted: thrown by a monitored function to end the call without an error;
// execution_monitor::execute then returns 0.
#ifndef VELTO_PRG_EXEC_MONITOR_EXECUTION_ABORTED_HPP
#define VELTO_PRG_EXEC_MONITOR_EXECUTION_ABORTED_HPP

namespace velto {

struct execution_aborted {};

} // namespace velto

#endif // VELTO_PRG_EXEC_MONITOR_EXECUTION_ABORTED_HPP
