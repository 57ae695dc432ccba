/*
 * Implements the reference-counted record store. Records are keyed by the type's raw name, and any
 * change drops the cached text. The last release deletes the store; create and clone hand back a
 * refcount_ptr that adopts a new store.
 */
#include "error_info_store.hpp"

#include "type_name.hpp"

namespace velto::detail {

using velto::exception_detail::error_info_base;
using velto::exception_detail::error_info_container;
using velto::exception_detail::refcount_ptr;

refcount_ptr<error_info_container> error_info_store::create()
{
    refcount_ptr<error_info_container> p;
    p.adopt(new error_info_store);
    return p;
}

const char* error_info_store::diagnostic_information(const char* header) const
{
    // The text is rebuilt only when a header is given; a null header returns whatever was made
    // last.
    if (header) {
        std::string text = header;
        for (const auto& record : records_)
            text += record.second->name_value_string();
        text_.swap(text);
    }
    return text_.c_str();
}

std::shared_ptr<error_info_base> error_info_store::get(const std::type_info& type) const
{
    auto found = records_.find(raw_type_name(type));
    return found == records_.end() ? nullptr : found->second;
}

void error_info_store::set(const std::shared_ptr<error_info_base>& record, const std::type_info& type)
{
    records_[raw_type_name(type)] = record;
    // A kept text would leave out the new record, so it is cleared and a null-header call returns
    // empty until the next rebuild.
    text_.clear();
}

void error_info_store::add_ref() const
{
    references_.fetch_add(1, std::memory_order_relaxed);
}

bool error_info_store::release() const
{
    // fetch_sub returns the old count, so 1 means this was the last reference; acq_rel orders
    // other threads' use of the store before the delete.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    delete this;
    return true;
}

refcount_ptr<error_info_container> error_info_store::clone() const
{
    refcount_ptr<error_info_container> p;
    p.adopt(new error_info_store(*this));
    return p;
}

} // namespace velto::detail
