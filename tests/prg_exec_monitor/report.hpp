// Test support: runs a callable under a monitor and returns the report it ended with.
#ifndef VELTO_TESTS_PRG_EXEC_MONITOR_REPORT_HPP
#define VELTO_TESTS_PRG_EXEC_MONITOR_REPORT_HPP

#include <velto/prg_exec_monitor/execution_monitor.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

namespace velto::test {

// An execution_exception, copied out of its views.
struct report {
    int code = 0;
    std::string message;
    std::string file;
    std::size_t line = 0;
    std::string function;
};

inline std::string text_of(unit_test::const_string s)
{
    return std::string(s.begin(), s.end());
}

inline report copy_report(const execution_exception& e)
{
    return {e.code(), text_of(e.what()), text_of(e.where().file_name), e.where().line_number,
            text_of(e.where().function_name)};
}

// The report of monitor.execute(f); a failure is recorded when execute returns instead.
inline report report_of(execution_monitor& monitor, const function<int()>& f)
{
    try {
        int result = monitor.execute(f);
        ADD_FAILURE() << "execute returned " << result << " instead of reporting";
    } catch (const execution_exception& e) {
        return copy_report(e);
    }
    return {};
}

inline report report_of(const function<int()>& f)
{
    execution_monitor monitor;
    return report_of(monitor, f);
}

inline std::ostream& operator<<(std::ostream& os, const report& r)
{
    return os << "report(" << r.code << ", \"" << r.message << "\", " << r.file << ':' << r.line << ", \""
              << r.function << "\")";
}

} // namespace velto::test

#endif // VELTO_TESTS_PRG_EXEC_MONITOR_REPORT_HPP
