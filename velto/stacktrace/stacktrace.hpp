// Stack traces: capture the calling thread's frames, resolve and print them, and get the frames
// recorded when the exception being handled was thrown.
//
// Behaviour is chosen by linking:
//   velto_stacktrace_dump + velto_stacktrace_windbg (or _windbg_cached)  symbolic traces
//   velto_stacktrace_noop                                                 traces switched off
//   + velto_stacktrace_from_exception                                     trace::from_current_exception
//
//   try { ... } catch (const std::exception& e) {
//       std::cerr << e.what() << '\n' << velto::stacktrace::trace::from_current_exception();
//   }
//
//   LONG CALLBACK on_fault(EXCEPTION_POINTERS* e) {     // a vectored handler or an SEH filter
//       keep(velto::stacktrace::trace::from_context(e->ContextRecord));
//       return EXCEPTION_CONTINUE_SEARCH;
//   }
#ifndef VELTO_STACKTRACE_STACKTRACE_HPP
#define VELTO_STACKTRACE_STACKTRACE_HPP

#include <velto/stacktrace/detail/at_throw.hpp>
#include <velto/stacktrace/detail/frames.hpp>
#include <velto/stacktrace/frame.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velto::stacktrace {

class trace {
public:
    using value_type = frame;
    using size_type = std::size_t;
    using const_iterator = std::vector<frame>::const_iterator;
    using iterator = const_iterator;
    using const_reverse_iterator = std::vector<frame>::const_reverse_iterator;
    using reverse_iterator = const_reverse_iterator;

    trace() noexcept = default;
    explicit trace(std::vector<frame> frames) noexcept : frames_(std::move(frames)) {}
    // Frames of code addresses taken elsewhere, such as the stack of an execution monitor's report.
    explicit trace(const std::vector<native_frame_ptr_t>& addresses) : frames_(addresses.begin(), addresses.end()) {}

    // The calling thread's frames: frame 0 is the function that called current(), or its
    // skip-th caller; at most max_depth frames (and never more than the platform's 65535).
    [[gnu::noinline]] static trace current(size_type skip = 0, size_type max_depth = SIZE_MAX)
    {
        // collect reports its own frame first, then this function's.
        constexpr size_type own_frames = 2;
        const size_type skipped = skip > SIZE_MAX - own_frames ? SIZE_MAX : skip + own_frames;
        const size_type limit = std::min<size_type>(max_depth, 65535);
        std::vector<native_frame_ptr_t> buffer;
        size_type capacity = std::min<size_type>(limit, 64);
        size_type count = 0;
        while (capacity != 0) {
            buffer.resize(capacity);
            count = detail::this_thread_frames::collect(buffer.data(), capacity, skipped);
            if (count < capacity || capacity == limit)
                break;
            capacity = std::min(capacity * 2, limit);
        }
        return trace(std::vector<frame>(buffer.begin(), buffer.begin() + count));
    }

    // The frames of the stack that a structured exception's register context describes (a CONTEXT,
    // such as EXCEPTION_POINTERS::ContextRecord), from the faulting instruction outwards; at most
    // max_depth frames. Call it before anything unwinds: in a filter or a vectored handler of that
    // exception. On i686 the walk follows the DWARF call-frame information of the modules, so frames
    // without a frame pointer (leaf functions) are kept. Needs velto_stacktrace_dump.
    static trace from_context(const void* context, size_type max_depth = 128)
    {
        std::vector<native_frame_ptr_t> buffer(std::min<size_type>(max_depth, 65535));
        buffer.resize(velto_stacktrace_impl_frames_from_context(context, buffer.data(), buffer.size()));
        return trace(buffer);
    }

    // The frames recorded when the exception that this thread is handling was thrown; empty
    // outside a handler or when none were recorded. Needs velto_stacktrace_from_exception.
    static trace from_current_exception()
    {
        std::vector<frame> frames;
        if (const native_frame_ptr_t* block = velto_stacktrace_impl_current_exception_stacktrace())
            for (; *block != nullptr; ++block)
                frames.emplace_back(*block);
        return trace(std::move(frames));
    }

    size_type size() const noexcept { return frames_.size(); }
    bool empty() const noexcept { return frames_.empty(); }
    explicit operator bool() const noexcept { return !frames_.empty(); }

    const_iterator begin() const noexcept { return frames_.begin(); }
    const_iterator end() const noexcept { return frames_.end(); }
    const_iterator cbegin() const noexcept { return frames_.cbegin(); }
    const_iterator cend() const noexcept { return frames_.cend(); }
    const_reverse_iterator rbegin() const noexcept { return frames_.rbegin(); }
    const_reverse_iterator rend() const noexcept { return frames_.rend(); }

    const frame& operator[](size_type i) const noexcept { return frames_[i]; }
    const std::vector<frame>& as_vector() const noexcept { return frames_; }

    friend bool operator==(const trace& a, const trace& b) { return a.frames_ == b.frames_; }
    friend bool operator!=(const trace& a, const trace& b) { return a.frames_ != b.frames_; }

private:
    std::vector<frame> frames_;
};

// One numbered line per frame; empty when the back end has no engine.
inline std::string to_string(const trace& t)
{
    return detail::to_string(t.as_vector().data(), t.size());
}

inline std::ostream& operator<<(std::ostream& os, const trace& t)
{
    return os << to_string(t);
}

// Dumps the calling thread's frames without allocating, to a file or an open native handle. The
// Windows back ends write nothing and return 0; these exist so that code written for back ends
// that do stays portable.
[[gnu::noinline]] inline std::size_t safe_dump_to(const char* path) noexcept
{
    native_frame_ptr_t frames[128];
    const std::size_t count = detail::this_thread_frames::collect(frames, 128, 2);
    return detail::dump(path, frames, count);
}

[[gnu::noinline]] inline std::size_t safe_dump_to(void* native_handle) noexcept
{
    native_frame_ptr_t frames[128];
    const std::size_t count = detail::this_thread_frames::collect(frames, 128, 2);
    return detail::dump(native_handle, frames, count);
}

// Whether the calling thread records a trace for every exception it throws (on by default).
// Needs velto_stacktrace_from_exception.
namespace this_thread {

inline void set_capture_stacktraces_at_throw(bool enable = true) noexcept
{
    *velto_stacktrace_impl_ref_capture_stacktraces_at_throw() = enable;
}

inline bool get_capture_stacktraces_at_throw() noexcept
{
    return *velto_stacktrace_impl_ref_capture_stacktraces_at_throw();
}

} // namespace this_thread

} // namespace velto::stacktrace

#endif // VELTO_STACKTRACE_STACKTRACE_HPP
