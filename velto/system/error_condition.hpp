// A portable error condition: a value and its category, used to compare codes across domains.
#ifndef VELTO_SYSTEM_ERROR_CONDITION_HPP
#define VELTO_SYSTEM_ERROR_CONDITION_HPP

#include <velto/system/error_category.hpp>

#include <string>

namespace velto::system {

const error_category& generic_category() noexcept;

class error_condition {
public:
    // A default condition has value 0 and no category pointer, so it reports and compares as
    // generic value 0.
    constexpr error_condition() noexcept : val_(0), cat_(nullptr) {}
    constexpr error_condition(int value, const error_category& category) noexcept
        : val_(value), cat_(&category)
    {
    }
    // A condition of the generic category (errno values), stored without a category pointer.
    explicit constexpr error_condition(int value) noexcept : val_(value), cat_(nullptr) {}

    constexpr int value() const noexcept { return val_; }
    // A null category pointer stands for the generic category, so message() also works for
    // conditions built without one.
    const error_category& category() const noexcept { return cat_ ? *cat_ : generic_category(); }
    std::string message() const { return category().message(val_); }

    friend bool operator==(const error_condition& lhs, const error_condition& rhs) noexcept
    {
        if (lhs.val_ != rhs.val_)
            return false;
        if (lhs.cat_ && rhs.cat_)
            return *lhs.cat_ == *rhs.cat_;
        // When only one side has a pointer, it matches the null side only if its category's id is
        // the generic id; for example error_condition(11) equals error_condition(11,
        // generic_category()) when that category carries detail::generic_category_id.
        if (lhs.cat_)
            return lhs.cat_->id() == detail::generic_category_id;
        if (rhs.cat_)
            return rhs.cat_->id() == detail::generic_category_id;
        return true;
    }
    friend bool operator!=(const error_condition& lhs, const error_condition& rhs) noexcept
    {
        return !(lhs == rhs);
    }

private:
    int val_;
    const error_category* cat_;
};

inline error_condition error_category::default_error_condition(int ev) const noexcept
{
    return error_condition(ev, *this);
}

// The code matches when the condition that default_error_condition gives for it compares equal to
// condition under the operator== above.
inline bool error_category::equivalent(int code, const error_condition& condition) const noexcept
{
    return default_error_condition(code) == condition;
}

} // namespace velto::system

#endif // VELTO_SYSTEM_ERROR_CONDITION_HPP
