// velto::shared_ptr: a pointer that shares ownership of an object through a reference count; the object
// is destroyed with its last reference. The count lives in a control block that the creating module
// allocates and that destroys the object and itself through its own virtual functions, so an object
// made in one module may safely be released in another.
#ifndef VELTO_PRG_EXEC_MONITOR_SHARED_PTR_HPP
#define VELTO_PRG_EXEC_MONITOR_SHARED_PTR_HPP

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace velto {

namespace detail {

class shared_ptr_count {
public:
    shared_ptr_count() noexcept = default;
    shared_ptr_count(const shared_ptr_count&) = delete;
    shared_ptr_count& operator=(const shared_ptr_count&) = delete;

    void add_ref() noexcept { uses_.fetch_add(1, std::memory_order_relaxed); }

    // Destroys the object and the block when this was the last reference.
    void release() noexcept
    {
        // acq_rel: the last owner must see every other owner's writes before destroying the object.
        if (uses_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            dispose();
            destroy();
        }
    }

    long use_count() const noexcept { return uses_.load(std::memory_order_relaxed); }

protected:
    virtual ~shared_ptr_count() = default;

private:
    virtual void dispose() noexcept = 0;
    virtual void destroy() noexcept = 0;

    std::atomic<long> uses_{1};
};

template <class Y, class D>
class shared_ptr_count_impl final : public shared_ptr_count {
public:
    shared_ptr_count_impl(Y* p, D d) noexcept : p_(p), d_(std::move(d)) {}

private:
    void dispose() noexcept override { d_(p_); }
    void destroy() noexcept override { delete this; }

    Y* p_;
    D d_;
};

template <class Y>
struct shared_ptr_delete {
    void operator()(Y* p) const noexcept
    {
        static_assert(sizeof(Y) > 0, "cannot delete an incomplete type");
        delete p;
    }
};

} // namespace detail

template <class T>
class shared_ptr {
public:
    using element_type = T;

    constexpr shared_ptr() noexcept = default;
    constexpr shared_ptr(std::nullptr_t) noexcept {}

    // Takes ownership of p (deleted with delete); if the count cannot be allocated, p is deleted
    // and the allocation failure propagates.
    template <class Y, class = std::enable_if_t<std::is_convertible<Y*, T*>::value>>
    explicit shared_ptr(Y* p) : shared_ptr(p, detail::shared_ptr_delete<Y>())
    {
    }

    // Takes ownership of p, released by d(p); on allocation failure d(p) is called and the failure
    // propagates.
    template <class Y, class D, class = std::enable_if_t<std::is_convertible<Y*, T*>::value>>
    shared_ptr(Y* p, D d) : px_(p)
    {
        try {
            pn_ = new detail::shared_ptr_count_impl<Y, D>(p, d);
        } catch (...) {
            d(p);
            throw;
        }
    }

    shared_ptr(const shared_ptr& other) noexcept : px_(other.px_), pn_(other.pn_) { add_ref(); }
    shared_ptr(shared_ptr&& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        other.px_ = nullptr;
        other.pn_ = nullptr;
    }

    template <class Y, class = std::enable_if_t<std::is_convertible<Y*, T*>::value>>
    shared_ptr(const shared_ptr<Y>& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        add_ref();
    }

    template <class Y, class = std::enable_if_t<std::is_convertible<Y*, T*>::value>>
    shared_ptr(shared_ptr<Y>&& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        other.px_ = nullptr;
        other.pn_ = nullptr;
    }

    ~shared_ptr()
    {
        if (pn_)
            pn_->release();
    }

    shared_ptr& operator=(shared_ptr other) noexcept
    {
        swap(other);
        return *this;
    }

    void reset() noexcept { shared_ptr().swap(*this); }

    template <class Y>
    void reset(Y* p)
    {
        shared_ptr(p).swap(*this);
    }

    void swap(shared_ptr& other) noexcept
    {
        std::swap(px_, other.px_);
        std::swap(pn_, other.pn_);
    }

    T* get() const noexcept { return px_; }
    T& operator*() const noexcept { return *px_; }
    T* operator->() const noexcept { return px_; }
    explicit operator bool() const noexcept { return px_ != nullptr; }
    long use_count() const noexcept { return pn_ ? pn_->use_count() : 0; }

private:
    template <class Y>
    friend class shared_ptr;

    void add_ref() const noexcept
    {
        if (pn_)
            pn_->add_ref();
    }

    T* px_ = nullptr;
    detail::shared_ptr_count* pn_ = nullptr;
};

template <class T, class U>
bool operator==(const shared_ptr<T>& a, const shared_ptr<U>& b) noexcept
{
    return a.get() == b.get();
}

template <class T, class U>
bool operator!=(const shared_ptr<T>& a, const shared_ptr<U>& b) noexcept
{
    return a.get() != b.get();
}

template <class T>
bool operator==(const shared_ptr<T>& a, std::nullptr_t) noexcept
{
    return !a;
}

template <class T>
bool operator!=(const shared_ptr<T>& a, std::nullptr_t) noexcept
{
    return static_cast<bool>(a);
}

template <class T>
void swap(shared_ptr<T>& a, shared_ptr<T>& b) noexcept
{
    a.swap(b);
}

} // namespace velto

#endif // VELTO_PRG_EXEC_MONITOR_SHARED_PTR_HPP
