// A word-count tool built against the installed velto package, the way an application uses it: file
// names from the command line, files opened through the UTF-8 layer, lines yielded by a coroutine,
// output through the UTF-8 console streams, timed by the CPU timer, each file counted under the
// execution monitor, and the stack trace of an exception that escapes the counting.
//   velto_consumer FILE...   one line "<lines> <words> <name>" per file, then the total
#include <bzlib.h>
#include <velto/chrono.hpp>
#include <velto/coroutine/asymmetric_coroutine.hpp>
#include <velto/date_time/dummy.hpp>
#include <velto/prg_exec_monitor/execution_monitor.hpp>
#include <velto/prg_exec_monitor/prg_exec_monitor_main.hpp>
#include <velto/stacktrace/stacktrace.hpp>
#include <velto/system/error_code.hpp>
#include <velto/timer/timer.hpp>
#include <velto/version.hpp>
#include <velto/winutf/command_line.hpp>
#include <velto/winutf/cstdio.hpp>
#include <velto/winutf/iostream.hpp>

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace wu = velto::winutf;
using lines = velto::coroutines::asymmetric_coroutine<std::string>;

struct counts {
    long lines = 0;
    long words = 0;
};

counts count_file(const char* name)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(wu::fopen(name, "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error(std::string("cannot open ") + name);
    lines::pull_type source([f = file.get()](lines::push_type& yield) {
        std::string line;
        for (int c; (c = std::fgetc(f)) != EOF;) {
            if (c == '\n') {
                yield(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        if (!line.empty())
            yield(line);
    });
    counts result;
    for (const std::string& line : source) {
        ++result.lines;
        bool in_word = false;
        for (unsigned char c : line) {
            if (std::isspace(c))
                in_word = false;
            else if (!in_word && (in_word = true))
                ++result.words;
        }
    }
    return result;
}

int real_main(int argc, char* argv[])
{
    wu::cout << "velto " << VELTO_VERSION_STRING << '\n';
    velto::system::error_code ec;
    auto start = velto::chrono::steady_clock::now(ec);
    wu::cout << "steady_clock: " << (ec ? "failed" : "ok") << ' ' << (start.time_since_epoch().count() > 0) << '\n';
    wu::cout << "bzip2: " << BZ2_bzlibVersion() << '\n';
    velto::gregorian::date_time_dummy_exported_function();

    velto::timer::cpu_timer timer;
    velto::execution_monitor monitor;
    counts total;
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            monitor.execute([&] {
                try {
                    counts c = count_file(argv[i]);
                    wu::cout << c.lines << ' ' << c.words << ' ' << argv[i] << '\n';
                    total.lines += c.lines;
                    total.words += c.words;
                    return 0;
                } catch (const std::exception& e) {
                    const auto trace = velto::stacktrace::trace::from_current_exception();
                    wu::cerr << "error: " << e.what() << "\ntrace: " << trace.size() << " frames\n" << trace;
                    throw;
                }
            });
        } catch (const velto::execution_exception& e) {
            wu::cerr << "monitor: " << static_cast<int>(e.code()) << '\n';
            ++failed;
        }
    }
    wu::cout << "total: " << total.lines << ' ' << total.words << '\n';
    wu::cout << "timer: " << timer.format(1, "%ws wall") << '\n';
    return failed == 0 ? 0 : 1;
}

} // namespace

int main()
{
    // main's own argv is in the ANSI code page; the file names are wanted in UTF-8.
    velto::winutf::command_line args;
    return velto::prg_exec_monitor_main(&real_main, args.argc(), args.argv());
}
