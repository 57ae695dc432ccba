// Capture of 32 frames by velto's collect against the platform's own capture and a hand-written
// unwinder walk, the cost that recording at throw adds to a throw and its catch, and the
// resolution of a 30-frame trace (the first, which reads the modules' debug information, and the
// later ones).
#include <bench/harness.hpp>
#include <velto/stacktrace/stacktrace.hpp>

#include <windows.h>

#include <chrono>
#include <cstdio>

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

    bench::table throwing("throw and catch, 40 frames deep");
    int caught = 0;
    auto throw_and_catch = [&] {
        try {
            fail(1);
        } catch (const failure& f) {
            caught += f.code;
        }
    };
    velto::stacktrace::this_thread::set_capture_stacktraces_at_throw(false);
    throwing.add("recording at throw off (baseline)", throw_and_catch);
    velto::stacktrace::this_thread::set_capture_stacktraces_at_throw(true);
    throwing.add("recording at throw on", throw_and_catch);
    throwing.add("recording on, trace copied in the handler", [&] {
        try {
            fail(1);
        } catch (const failure& f) {
            caught += f.code + static_cast<int>(velto::stacktrace::trace::from_current_exception().size());
        }
    });
    throwing.print();
    bench::keep(caught);

    const velto::stacktrace::trace thirty = velto::stacktrace::trace::current(0, 30);
    const auto start = std::chrono::steady_clock::now();
    const std::string first = to_string(thirty);
    const double first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
    std::printf("  the first resolution (engine start, debug information read): %.1f ms\n", first_ms);
    std::printf("%s", first.c_str());
}

[[gnu::noinline]] void at_depth(int depth)
{
    if (depth == 0)
        run_tables();
    else
        at_depth(depth - 1);
    asm volatile("" ::: "memory");
}

} // namespace

int main()
{
    at_depth(40);
    return 0;
}
