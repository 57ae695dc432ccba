// The state of one asymmetric coroutine. It lives at the top of the coroutine's own stack, so a
// coroutine costs one stack allocation and nothing else.
#ifndef VELTO_COROUTINE_DETAIL_CONTROL_HPP
#define VELTO_COROUTINE_DETAIL_CONTROL_HPP

#include <velto/context/detail/fcontext.hpp>
#include <velto/coroutine/detail/coroutine_context.hpp>
#include <velto/coroutine/detail/fault.hpp>
#include <velto/coroutine/detail/preallocated.hpp>
#include <velto/coroutine/stack_context.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace velto::coroutines::detail {

// Thrown at the suspension point of a coroutine whose owner is destroyed before it completes, to
// unwind the coroutine's stack. The coroutine's body must let it pass (a catch (...) must rethrow).
struct forced_unwind {};

// Selects the constructor of the coroutine's side of a pull/push pair.
struct inner_tag {};

template <class T>
class control_base {
public:
    control_base(const control_base&) = delete;
    control_base& operator=(const control_base&) = delete;

    bool started() const noexcept { return started_; }
    bool complete() const noexcept { return complete_; }

    // The value in transit: set by the side that sends it, read by the other.
    std::optional<T>& value() noexcept { return value_; }

    // From the owner's side (`self` is the owner's pointer to this block): runs the coroutine until it
    // suspends or completes, then rethrows what escaped its body. Compiled into the owner's code, as
    // the switch is: the switch resumes the coroutine with a jump, and a return made after it goes
    // to a frame the processor's return predictions do not hold (tens of cycles each).
    [[gnu::always_inline]] static void resume(control_base*& self)
    {
        control_base* c = self;
#ifndef NDEBUG
        assert(!c->running_ && "a coroutine cannot resume itself");
        c->running_ = true;
#endif
        c->caller_.jump_partner(c->callee_, c);
#ifndef NDEBUG
        c->running_ = false;
#endif
        if (__builtin_expect(c->complete_, false))
            end(self);
    }

    // From inside the coroutine: back to whoever resumed it. Throws forced_unwind when resumed only
    // to be unwound.
    void suspend()
    {
        callee_.jump_partner(caller_, nullptr);
        if (unwinding_)
            throw forced_unwind();
    }

    // From the owner's side, for a coroutine that started and did not complete: unwinds its stack.
    // A body that swallows forced_unwind and suspends again is resumed until it completes.
    void unwind() noexcept
    {
        unwinding_ = true;
        while (!complete_)
            caller_.jump_partner(callee_, this);
        error_ = nullptr;
    }

    // The owner's end: unwinds a coroutine that started and did not complete, frees its stack, then
    // raises again a structured exception that ended the unwinding (not a C++ exception, it may
    // leave a destructor).
    void close()
    {
        if (started_ && !complete_)
            unwind();
        const bool faulted = std::exchange(faulted_, false);
        const structured_exception fault = fault_;
        destroy();
        if (faulted)
            raise_again(fault);
    }

    // Destroys this block and frees the stack it lives on (the coroutine must not be suspended
    // mid-body: call unwind first).
    virtual void destroy() noexcept = 0;

protected:
    explicit control_base(const preallocated& stack) noexcept : caller_(), callee_(&entry, stack) {}
    ~control_base() = default;

    stack_context& stack() noexcept { return callee_.stack_ctx(); }

private:
    // The end of the resume that completed the coroutine: rethrows what escaped its body, or raises
    // again the structured exception that ended it. That is raised only after the stack is freed and
    // `self` cleared: a guard that takes it abandons the owner's frames, and the owner's destructor
    // would never free the stack.
    [[gnu::noinline]] static void end(control_base*& self)
    {
        control_base* c = self;
        if (c->faulted_) {
            const structured_exception fault = c->fault_;
            self = nullptr;
            c->destroy();
            raise_again(fault);
            return;
        }
        if (c->error_)
            std::rethrow_exception(std::exchange(c->error_, nullptr));
    }

    // Runs the body with what it is given; anything escaping it is stored in error_.
    virtual void run(std::exception_ptr& error) noexcept = 0;

    static void run_body(void* self) noexcept
    {
        auto* control = static_cast<control_base*>(self);
        control->run(control->error_);
    }

    static void entry(context::detail::transfer_t t) noexcept
    {
        auto* self = static_cast<control_base*>(t.data);
        coroutine_context::enter_partner(self->caller_, t);
        self->started_ = true;
        // A structured exception that the body does not handle ends the coroutine here.
        self->faulted_ = !run_guarded(&run_body, self, self->stack(), self->fault_);
        self->complete_ = true;
        // A value yielded last is gone with the body (the owner resets none before resuming).
        self->value_.reset();
        // The last switch away: a complete coroutine is never resumed, its owner frees this stack.
        self->callee_.jump_partner(self->caller_, nullptr);
    }

    // The fields a resume touches come first, together.
    coroutine_context caller_;
    coroutine_context callee_;
    std::optional<T> value_;
    // Kept up to date only for the assertion in resume: a release build's resume leaves it alone (two
    // stores per switch). Present in both, so that both lay the block out alike.
    bool running_ = false;
    bool complete_ = false;
    bool unwinding_ = false;
    bool started_ = false;
    bool faulted_ = false;
    std::exception_ptr error_;
    structured_exception fault_;
};

// Body: the user's function, called with a reference to an Inner (the coroutine's side of the pair).
template <class T, class Inner, class Fn, class StackAllocator>
class control final : public control_base<T> {
public:
    template <class F>
    control(F&& fn, const StackAllocator& alloc, const preallocated& stack)
        : control_base<T>(stack), fn_(std::forward<F>(fn)), alloc_(alloc)
    {
    }

    void destroy() noexcept override
    {
        StackAllocator alloc(std::move(alloc_));
        stack_context s = this->stack();
        this->~control();
        alloc.deallocate(s);
    }

private:
    void run(std::exception_ptr& error) noexcept override
    {
        try {
            Inner inner(inner_tag{}, this);
            fn_(inner);
        } catch (const forced_unwind&) {
        } catch (...) {
            error = std::current_exception();
        }
    }

    Fn fn_;
    StackAllocator alloc_;
};

// Allocates a stack, places the control block at its top and lets the coroutine run below it.
template <class Control, class Fn, class StackAllocator>
Control* make_control(Fn&& fn, const StackAllocator& alloc)
{
    StackAllocator a(alloc);
    stack_context s = a.allocate();
    constexpr std::size_t align = alignof(Control) > 16 ? alignof(Control) : 16;
    const auto top = reinterpret_cast<std::uintptr_t>(s.sp);
    const auto at = (top - sizeof(Control)) & ~std::uintptr_t(align - 1);
    const preallocated stack(reinterpret_cast<void*>(at), s.size - (top - at), s);
    try {
        return ::new (reinterpret_cast<void*>(at)) Control(std::forward<Fn>(fn), a, stack);
    } catch (...) {
        a.deallocate(s);
        throw;
    }
}

} // namespace velto::coroutines::detail

#endif // VELTO_COROUTINE_DETAIL_CONTROL_HPP
