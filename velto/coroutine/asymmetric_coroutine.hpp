// Asymmetric coroutines: a function that runs on a stack of its own and exchanges values with the
// code that resumes it, one value per switch.
//
// A pull_type gets values out of its coroutine; the coroutine's body receives a push_type to send
// them with. Constructing the pull_type runs the body up to its first value:
//
//   using coro = velto::coroutines::asymmetric_coroutine<int>;
//   coro::pull_type numbers([](coro::push_type& yield) {
//       for (int i = 0; i < 3; ++i)
//           yield(i);
//   });
//   for (int n : numbers) ... // 0, 1, 2
//
// A push_type sends values into its coroutine; the body receives a pull_type to take them from. The
// body starts with the first value sent:
//
//   coro::push_type printer([](coro::pull_type& in) {
//       for (int n : in)
//           std::cout << n << '\n';
//   });
//   printer(1);
//   printer(2);
//
// An exception escaping the body ends the coroutine and is rethrown to the code that resumed it. So
// does a structured exception that the body does not handle (a null write, an overflow of the
// coroutine's stack, RaiseException): it is raised again where the coroutine was resumed, with its
// code, address and parameters, for the guards there (__try, the execution monitor); the body's
// frames are abandoned (their destructors need not run), as a guard on a thread abandons them, and
// the coroutine's stack is freed first: the owning object is then empty, as after a move.
// Destroying the owning object of a coroutine that has not finished unwinds the coroutine's stack
// (its suspension point throws detail::forced_unwind, which the body must let pass), then frees the
// stack. A coroutine may be resumed from any thread, by one thread at a time. Do not suspend a
// coroutine from inside a catch block: the run-time's record of the exceptions being handled belongs
// to the thread, not to the coroutine.
#ifndef VELTO_COROUTINE_ASYMMETRIC_COROUTINE_HPP
#define VELTO_COROUTINE_ASYMMETRIC_COROUTINE_HPP

#include <velto/coroutine/detail/control.hpp>
#include <velto/coroutine/exceptions.hpp>
#include <velto/coroutine/protected_stack_allocator.hpp>
#include <velto/throw_exception.hpp>

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace velto::coroutines {

template <class T>
struct asymmetric_coroutine {
    static_assert(std::is_object<T>::value && !std::is_array<T>::value,
                  "asymmetric_coroutine passes objects: use a pointer or std::reference_wrapper for references");
    class pull_type;
    class push_type;
};

namespace detail {

// Out of line and apart from the hot code: it is on no resume that succeeds.
[[noreturn, gnu::noinline, gnu::cold]] inline void throw_no_valid_result(const char* where)
{
    throw_wrapped(coroutine_error(make_error_code(coroutine_errc::no_valid_result), where));
}

// A body is called with a reference to the coroutine's side of the pair.
template <class Fn, class Side>
using enable_if_body = std::enable_if_t<std::is_invocable<std::decay_t<Fn>&, Side&>::value>;

} // namespace detail

// The side that takes values: owner of a coroutine that yields them, or (inside a push_type's
// coroutine) the coroutine's source of the values pushed into it.
template <class T>
class asymmetric_coroutine<T>::pull_type {
public:
    // Starts a coroutine running fn(push_type&) on a stack from alloc and runs it up to its first
    // value. An exception escaping fn before that propagates from here.
    template <class Fn, class StackAllocator = protected_stack_allocator,
              class = detail::enable_if_body<Fn, push_type>>
    explicit pull_type(Fn&& fn, const StackAllocator& alloc = StackAllocator())
        : cb_(detail::make_control<detail::control<T, push_type, std::decay_t<Fn>, StackAllocator>>(
              std::forward<Fn>(fn), alloc)),
          owner_(true)
    {
        try {
            detail::control_base<T>::resume(cb_);
        } catch (...) {
            cb_->destroy();
            throw;
        }
    }

    pull_type(pull_type&& other) noexcept
        : cb_(std::exchange(other.cb_, nullptr)), owner_(std::exchange(other.owner_, false))
    {
    }

    pull_type& operator=(pull_type&& other) noexcept
    {
        pull_type gone(std::move(*this));
        cb_ = std::exchange(other.cb_, nullptr);
        owner_ = std::exchange(other.owner_, false);
        return *this;
    }

    pull_type(const pull_type&) = delete;
    pull_type& operator=(const pull_type&) = delete;

    ~pull_type()
    {
        if (owner_ && cb_)
            cb_->close();
    }

    // Whether a value is there to get.
    explicit operator bool() const noexcept { return cb_ && cb_->value().has_value(); }
    bool operator!() const noexcept { return !static_cast<bool>(*this); }

    // Owner: resumes the coroutine for its next value (rethrowing what escapes its body); throws
    // coroutine_error when the coroutine has finished. Inside a push_type's coroutine: waits for the
    // next value pushed.
    pull_type& operator()()
    {
        if (owner_) {
            if (!cb_ || cb_->complete())
                detail::throw_no_valid_result("velto::coroutines::asymmetric_coroutine::pull_type");
            // The coroutine replaces the value when it yields and drops it when it completes.
            detail::control_base<T>::resume(cb_);
        } else {
            cb_->value().reset();
            cb_->suspend();
        }
        return *this;
    }

    // The current value; coroutine_error when there is none.
    T& get()
    {
        if (!*this)
            detail::throw_no_valid_result("velto::coroutines::asymmetric_coroutine::pull_type::get");
        return *cb_->value();
    }

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator() noexcept = default;
        explicit iterator(pull_type* c) noexcept : c_(c && *c ? c : nullptr) {}

        reference operator*() const { return c_->get(); }
        pointer operator->() const { return std::addressof(c_->get()); }
        iterator& operator++()
        {
            (*c_)();
            if (!*c_)
                c_ = nullptr;
            return *this;
        }
        void operator++(int) { ++*this; }

        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.c_ == b.c_; }
        friend bool operator!=(const iterator& a, const iterator& b) noexcept { return a.c_ != b.c_; }

    private:
        pull_type* c_ = nullptr;
    };

    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    template <class, class, class, class>
    friend class detail::control;

    // The coroutine's side inside a push_type's coroutine.
    pull_type(detail::inner_tag, detail::control_base<T>* cb) noexcept : cb_(cb), owner_(false) {}

    detail::control_base<T>* cb_;
    bool owner_;
};

// The side that gives values: owner of a coroutine that consumes them, or (inside a pull_type's
// coroutine) the coroutine's way of yielding values to its owner.
template <class T>
class asymmetric_coroutine<T>::push_type {
public:
    // Prepares a coroutine running fn(pull_type&) on a stack from alloc; it starts with the first
    // value pushed.
    template <class Fn, class StackAllocator = protected_stack_allocator,
              class = detail::enable_if_body<Fn, pull_type>>
    explicit push_type(Fn&& fn, const StackAllocator& alloc = StackAllocator())
        : cb_(detail::make_control<detail::control<T, pull_type, std::decay_t<Fn>, StackAllocator>>(
              std::forward<Fn>(fn), alloc)),
          owner_(true)
    {
    }

    push_type(push_type&& other) noexcept
        : cb_(std::exchange(other.cb_, nullptr)), owner_(std::exchange(other.owner_, false))
    {
    }

    push_type& operator=(push_type&& other) noexcept
    {
        push_type gone(std::move(*this));
        cb_ = std::exchange(other.cb_, nullptr);
        owner_ = std::exchange(other.owner_, false);
        return *this;
    }

    push_type(const push_type&) = delete;
    push_type& operator=(const push_type&) = delete;

    ~push_type()
    {
        if (owner_ && cb_)
            cb_->close();
    }

    // Whether the coroutine can still take values.
    explicit operator bool() const noexcept { return cb_ && !cb_->complete(); }
    bool operator!() const noexcept { return !static_cast<bool>(*this); }

    // Owner: hands the value to the coroutine and runs it until it waits for the next one
    // (rethrowing what escapes its body); throws coroutine_error when the coroutine has finished.
    // Inside a pull_type's coroutine: yields the value to the owner.
    push_type& operator()(const T& value) { return send(value); }
    push_type& operator()(T&& value) { return send(std::move(value)); }

    class iterator {
    public:
        using iterator_category = std::output_iterator_tag;
        using value_type = void;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = void;

        iterator() noexcept = default;
        explicit iterator(push_type* c) noexcept : c_(c) {}

        iterator& operator=(const T& value)
        {
            (*c_)(value);
            return *this;
        }
        iterator& operator=(T&& value)
        {
            (*c_)(std::move(value));
            return *this;
        }
        iterator& operator*() noexcept { return *this; }
        iterator& operator++() noexcept { return *this; }
        iterator& operator++(int) noexcept { return *this; }

        // Equal to end() once the coroutine has finished.
        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.done() == b.done(); }
        friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

    private:
        bool done() const noexcept { return c_ == nullptr || !*c_; }

        push_type* c_ = nullptr;
    };

    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    template <class, class, class, class>
    friend class detail::control;

    // The coroutine's side inside a pull_type's coroutine.
    push_type(detail::inner_tag, detail::control_base<T>* cb) noexcept : cb_(cb), owner_(false) {}

    template <class V>
    push_type& send(V&& value)
    {
        if (owner_) {
            if (!cb_ || cb_->complete())
                detail::throw_no_valid_result("velto::coroutines::asymmetric_coroutine::push_type");
            cb_->value().emplace(std::forward<V>(value));
            detail::control_base<T>::resume(cb_);
        } else {
            cb_->value().emplace(std::forward<V>(value));
            cb_->suspend();
        }
        return *this;
    }

    detail::control_base<T>* cb_;
    bool owner_;
};

} // namespace velto::coroutines

#endif // VELTO_COROUTINE_ASYMMETRIC_COROUTINE_HPP
