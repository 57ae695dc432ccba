// velto::exception: the base that every exception thrown through velto::throw_wrapped carries. It
// holds the throw location (when one was recorded) and a shared store of attached information; the
// wrapper adds polymorphic copying (clone) and rethrowing.
#ifndef VELTO_EXCEPTION_EXCEPTION_HPP
#define VELTO_EXCEPTION_EXCEPTION_HPP

#include <memory>
#include <string>
#include <typeinfo>

namespace velto {

namespace exception_detail {

// Intrusively counted pointer: the pointee counts its own references.
template <class T>
class refcount_ptr {
public:
    refcount_ptr() noexcept = default;
    refcount_ptr(const refcount_ptr& other) noexcept : px_(other.px_) { add_ref(); }
    ~refcount_ptr() { release(); }

    refcount_ptr& operator=(const refcount_ptr& other) noexcept
    {
        adopt(other.px_);
        return *this;
    }

    // Points at px (which this pointer then also counts); null releases.
    void adopt(T* px) noexcept
    {
        if (px == px_)
            return;
        release();
        px_ = px;
        add_ref();
    }

    T* get() const noexcept { return px_; }
    T* operator->() const noexcept { return px_; }
    explicit operator bool() const noexcept { return px_ != nullptr; }

private:
    void add_ref() const noexcept
    {
        if (px_)
            px_->add_ref();
    }
    void release() noexcept
    {
        if (px_ && px_->release())
            px_ = nullptr;
    }

    T* px_ = nullptr;
};

// One attached information record.
class error_info_base {
public:
    virtual std::string name_value_string() const = 0;
    virtual ~error_info_base() noexcept = default;
};

// The store of attached information records. The implementation lives with whoever attaches
// records (the execution monitor); exceptions only count references to it and deep-copy it.
class error_info_container {
public:
    // The store's text: header followed by one name-value line per record. The store keeps the text;
    // the pointer stays valid until the store changes.
    virtual const char* diagnostic_information(const char* header) const = 0;
    virtual std::shared_ptr<error_info_base> get(const std::type_info& type) const = 0;
    virtual void set(const std::shared_ptr<error_info_base>& record, const std::type_info& type) = 0;
    virtual void add_ref() const = 0;
    // True when this was the last reference and the store is gone.
    virtual bool release() const = 0;
    virtual refcount_ptr<error_info_container> clone() const = 0;

protected:
    ~error_info_container() noexcept = default;
};

class clone_base {
public:
    virtual const clone_base* clone() const = 0;
    [[noreturn]] virtual void rethrow() const = 0;
    virtual ~clone_base() noexcept = default;
};

} // namespace exception_detail

class exception {
public:
    const char* throw_function() const noexcept { return throw_function_; }
    const char* throw_file() const noexcept { return throw_file_; }
    int throw_line() const noexcept { return throw_line_; }
    int throw_column() const noexcept { return throw_column_; }

    // The attached-information store; null until someone attaches information.
    exception_detail::refcount_ptr<exception_detail::error_info_container>& info_store() const noexcept
    {
        return data_;
    }

    void set_throw_location(const char* file, int line, const char* function, int column = -1) noexcept
    {
        throw_file_ = file;
        throw_line_ = line;
        throw_function_ = function;
        throw_column_ = column;
    }

protected:
    exception() noexcept = default;
    exception(const exception&) noexcept = default;
    exception& operator=(const exception&) noexcept = default;
    virtual ~exception() noexcept = 0;

private:
    template <class E>
    friend class wrapexcept;

    mutable exception_detail::refcount_ptr<exception_detail::error_info_container> data_;
    const char* throw_function_ = nullptr;
    const char* throw_file_ = nullptr;
    int throw_line_ = -1;
    int throw_column_ = -1;
};

inline exception::~exception() noexcept = default;

// The thrown type: the user's exception E, with velto::exception and cloning added.
template <class E>
class wrapexcept : public exception_detail::clone_base, public E, public velto::exception {
public:
    explicit wrapexcept(const E& e) : E(e) {}
    wrapexcept(const wrapexcept&) = default;
    ~wrapexcept() noexcept override = default;

    // A heap copy with the same throw location that owns a deep copy of the information store (a plain
    // copy shares it).
    const exception_detail::clone_base* clone() const override
    {
        wrapexcept* p = new wrapexcept(*this);
        try {
            if (data_)
                p->data_ = data_->clone();
        } catch (...) {
            delete p;
            throw;
        }
        return p;
    }

    [[noreturn]] void rethrow() const override { throw *this; }
};

} // namespace velto

#endif // VELTO_EXCEPTION_EXCEPTION_HPP
