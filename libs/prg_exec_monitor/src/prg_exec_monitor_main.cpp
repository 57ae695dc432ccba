/*
 * Runs a program's main function under an execution_monitor and maps the outcome to an exit
 * status. The status is 0 on success, 1 when cpp_main returns nonzero, and 200 for a report or for
 * a monitor that fails to set up. Details go to standard output, while the verdict and any stack
 * of the failure go to standard error.
 */
#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/prg_exec_monitor/prg_exec_monitor_main.hpp>

#include "windows/stack_libraries.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace velto {

namespace {

// Only the exact value "no" switches a feature off; a missing variable does not.
bool is_no(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && std::strcmp(value, "no") == 0;
}

} // namespace

int prg_exec_monitor_main(int (*cpp_main)(int argc, char* argv[]), int argc, char* argv[])
{
    int result = 0;
    std::vector<const void*> stack;
    try {
        execution_monitor monitor;
        // System errors are caught unless the variable is exactly "no".
        monitor.catch_system_errors = !is_no("VELTO_TEST_CATCH_SYSTEM_ERRORS");
        int r = monitor.execute([cpp_main, argc, argv] { return cpp_main(argc, argv); });
        if (r != 0) {
            std::cout << "\n**** error return code: " << r << std::endl;
            result = 1;
        }
    } catch (const execution_exception& e) {
        std::cout << "\n**** exception(" << e.code() << "): " << e.what() << std::endl;
        // Copied out so the frames can be printed after the report and the verdict.
        stack = e.stack();
        result = 200;
    } catch (const system_error& e) {
        // failed_expression may be null, which is printed as "(null)".
        std::cout << "\n**** failed to initialize execution monitor."
                  << "\n**** expression at fault: " << (e.failed_expression ? e.failed_expression : "(null)")
                  << "\n**** error(" << e.error_number
                  << "): " << std::strerror(static_cast<int>(e.error_number)) << std::endl;
        result = 200;
    }

    if (result != 0) {
        std::cerr << "******** errors detected; see standard output for details ********" << std::endl;
        // Where the failure happened, after the report and the verdict, whose texts stay as they are.
        const std::string frames = detail::stack_text(stack);
        // Empty when the report carried no stack, including every nonzero return code.
        if (!frames.empty())
            std::cerr << "stack of the failure, innermost first:\n" << frames << std::flush;
    } else if (!is_no("VELTO_PRG_MON_CONFIRM")) {
        std::cerr.flush();
        std::cerr << "no errors detected" << std::endl;
    }
    return result;
}

} // namespace velto
