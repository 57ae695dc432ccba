// Capture of 32 frames by velto's collect against the platform's own capture and a hand-written
// unwinder walk, the cost that recording at throw adds to a throw and its catch, and the
// resolution of a 30-frame trace (the later ones, and the first of a fresh process, which starts the
// engine and reads the modules' debug information).
#include <bench/harness.hpp>
#include <velto/stacktrace/stacktrace.hpp>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using velto::stacktrace::native_frame_ptr_t;

constexpr std::size_t frames_wanted = 32;

#if defined(_WIN64)
// Walks the stack with the unwind tables, as a debugger-free capture would.
[[gnu::noinline]] std::size_t unwind_walk(void** out, std::size_t capacity)
{
    CONTEXT context;
    RtlCaptureContext(&context);
    std::size_t n = 0;
    while (n < capacity) {
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (function == nullptr) {
            // A leaf function: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
        } else {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                             &establisher, nullptr);
        }
        if (context.Rip == 0)
            break;
        out[n++] = reinterpret_cast<void*>(context.Rip);
    }
    return n;
}
#endif

struct failure {
    int code;
};

[[gnu::noinline]] void fail(int code)
{
    throw failure{code};
}

// The first resolution of a process starts the engine and reads the modules' debug information. It
// is timed in fresh processes: this program started again with the option below, which prints the
// milliseconds that its first to_string of a 30-frame trace took.
const char first_resolution_option[] = "--first-resolution";
constexpr int fresh_processes = 7;

void time_first_resolution()
{
    const velto::stacktrace::trace thirty = velto::stacktrace::trace::current(0, 30);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = to_string(thirty);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    bench::keep(text);
    std::printf("%.3f\n", ms);
}

// Runs this program with `first_resolution_option` and returns what it printed, or a negative
// value when it could not be run.
double first_resolution_in_fresh_process()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return -1;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0))
        return -1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const std::string option = first_resolution_option;
    std::wstring command = L"\"" + std::wstring(path, length) + L"\" " + std::wstring(option.begin(), option.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(path, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(write_end);
    std::string output;
    if (started) {
        char buffer[64];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got != 0)
            output.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    char* end = nullptr;
    const double ms = std::strtod(output.c_str(), &end);
    return started && end != output.c_str() ? ms : -1;
}

void print_first_resolutions()
{
    std::vector<double> times;
    for (int i = 0; i < fresh_processes; ++i) {
        const double ms = first_resolution_in_fresh_process();
        if (ms < 0) {
            std::printf("  the first resolution: the fresh process could not be run\n");
            return;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("  the first resolution in a fresh process (engine start, debug information read): "
                "%.2f ms median [%.2f-%.2f] of %d processes\n",
                times[times.size() / 2], times.front(), times.back(), fresh_processes);
    bench::record({"first resolution of a 30-frame trace, in a fresh process", "velto to_string",
                   times[times.size() / 2], "ms"});
}

void run_tables()
{
    void* frames[frames_wanted];
    native_frame_ptr_t velto_frames[frames_wanted];
    bench::table capture("capture of 32 frames, 40 frames deep");
    capture.add("CaptureStackBackTrace (baseline)", [&] {
        bench::keep(CaptureStackBackTrace(0, frames_wanted, frames, nullptr));
    });
    capture.add("velto collect", [&] {
        bench::keep(velto::stacktrace::detail::this_thread_frames::collect(velto_frames, frames_wanted, 0));
    });
#if defined(_WIN64)
    capture.add("RtlVirtualUnwind walk", [&] { bench::keep(unwind_walk(frames, frames_wanted)); });
#endif
    capture.print();
    // Both sides must walk the same frames for the rows to compare (on i686 every frame on the way
    // needs its frame pointer).
    std::printf("  frames captured: baseline %u, velto %u\n",
                static_cast<unsigned>(CaptureStackBackTrace(0, frames_wanted, frames, nullptr)),
                static_cast<unsigned>(velto::stacktrace::detail::this_thread_frames::collect(velto_frames, frames_wanted, 0)));

    native_frame_ptr_t whole[1023];
    bench::table all("capture of the whole stack (up to 1023 frames), 40 frames deep");
    all.add("CaptureStackBackTrace (baseline)", [&] {
        bench::keep(CaptureStackBackTrace(0, 1023, const_cast<void**>(whole), nullptr));
    });
    all.add("velto collect", [&] {
        bench::keep(velto::stacktrace::detail::this_thread_frames::collect(whole, 1023, 0));
    });
    all.print();

    // Each operation sets the recording switch itself: the harness may interleave the rows.
    bench::table throwing("throw and catch, 40 frames deep");
    int caught = 0;
    const auto throw_and_catch = [&caught](bool recording, bool copy_trace) {
        return [&caught, recording, copy_trace] {
            velto::stacktrace::this_thread::set_capture_stacktraces_at_throw(recording);
            try {
                fail(1);
            } catch (const failure& f) {
                caught += f.code;
                if (copy_trace)
                    caught += static_cast<int>(velto::stacktrace::trace::from_current_exception().size());
            }
        };
    };
    throwing.add("recording at throw off (baseline)", throw_and_catch(false, false));
    throwing.add("recording at throw on", throw_and_catch(true, false));
    throwing.add("recording on, trace copied in the handler", throw_and_catch(true, true));
    throwing.print();
    bench::keep(caught);

    const velto::stacktrace::trace thirty = velto::stacktrace::trace::current(0, 30);
    const std::string first = to_string(thirty);
    bench::table resolution("resolution of a 30-frame trace to text, after the first");
    resolution.add("addresses printed in hexadecimal (baseline)", [&] {
        char line[32];
        std::string text;
        for (const auto& f : thirty) {
            std::snprintf(line, sizeof line, "%p\n", f.address());
            text += line;
        }
        bench::keep(text);
    });
    resolution.add("velto to_string (engine + debug information)", [&] { bench::keep(to_string(thirty)); });
    resolution.print();
    print_first_resolutions();
    std::printf("%s", first.c_str());
}

// What the program does 40 frames deep: the tables, or, in a process started for it, one timed
// first resolution.
void (*at_bottom)() = run_tables;

[[gnu::noinline]] void at_depth(int depth)
{
    if (depth == 0)
        at_bottom();
    else
        at_depth(depth - 1);
    asm volatile("" ::: "memory");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], first_resolution_option) == 0)
        at_bottom = time_first_resolution;
    at_depth(40);
    return 0;
}
