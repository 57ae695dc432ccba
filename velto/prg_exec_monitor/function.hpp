// velto::function<R (Args...)>: holds any callable with that signature and calls it. Calling an empty
// function throws velto::bad_function_call (through velto::throw_wrapped, so it is also a
// velto::exception). The held callable is allocated, copied and destroyed by the module that stored it.
#ifndef VELTO_PRG_EXEC_MONITOR_FUNCTION_HPP
#define VELTO_PRG_EXEC_MONITOR_FUNCTION_HPP

#include <velto/throw_exception.hpp>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace velto {

class bad_function_call : public std::runtime_error {
public:
    bad_function_call() : std::runtime_error("call to empty velto::function") {}
};

template <class Signature>
class function;

namespace detail {

template <class R, class... Args>
class function_target_base {
public:
    virtual R call(Args... args) = 0;
    virtual function_target_base* clone() const = 0;
    virtual ~function_target_base() = default;
};

template <class F, class R, class... Args>
class function_target final : public function_target_base<R, Args...> {
public:
    explicit function_target(F f) : f_(std::move(f)) {}

    R call(Args... args) override
    {
        if constexpr (std::is_void<R>::value)
            std::invoke(f_, std::forward<Args>(args)...);
        else
            return std::invoke(f_, std::forward<Args>(args)...);
    }

    function_target_base<R, Args...>* clone() const override { return new function_target(f_); }

private:
    F f_;
};

// Out of line: a call of a function is on the monitor's every path, its failure on none.
[[noreturn, gnu::noinline, gnu::cold]] inline void throw_bad_function_call()
{
    velto::throw_wrapped(bad_function_call());
}

template <class F>
bool is_null_function_target(const F& f) noexcept
{
    if constexpr (std::is_pointer<F>::value || std::is_member_pointer<F>::value)
        return f == nullptr;
    else
        return false;
}

} // namespace detail

template <class R, class... Args>
class function<R(Args...)> {
public:
    using result_type = R;

    function() noexcept = default;
    function(std::nullptr_t) noexcept {}

    // Holds a copy of f; a null function pointer gives an empty function.
    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same<D, function>::value &&
                                       (std::is_void<R>::value ? std::is_invocable<D&, Args...>::value
                                                               : std::is_invocable_r<R, D&, Args...>::value)>>
    function(F&& f)
    {
        if (!detail::is_null_function_target<D>(f))
            impl_ = new detail::function_target<D, R, Args...>(std::forward<F>(f));
    }

    function(const function& other) : impl_(other.impl_ ? other.impl_->clone() : nullptr) {}
    function(function&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
    ~function() { delete impl_; }

    function& operator=(function other) noexcept
    {
        swap(other);
        return *this;
    }

    void swap(function& other) noexcept { std::swap(impl_, other.impl_); }

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    bool empty() const noexcept { return impl_ == nullptr; }

    R operator()(Args... args) const
    {
        if (impl_ == nullptr)
            detail::throw_bad_function_call();
        return impl_->call(std::forward<Args>(args)...);
    }

private:
    detail::function_target_base<R, Args...>* impl_ = nullptr;
};

} // namespace velto

#endif // VELTO_PRG_EXEC_MONITOR_FUNCTION_HPP
