// The store of attached information records behind velto::exception: records keyed by their type,
// kept in ascending order of the types' names, and the diagnostic text last made from them.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_ERROR_INFO_STORE_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_ERROR_INFO_STORE_HPP

#include <velto/exception/exception.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace velto::detail {

class error_info_store final : public velto::exception_detail::error_info_container {
public:
    // A new, empty store with one reference, held by the result.
    static velto::exception_detail::refcount_ptr<velto::exception_detail::error_info_container> create();

    // With a header: makes and keeps the header followed by each record's name-value text. Without:
    // the text made last (empty when the records changed since).
    const char* diagnostic_information(const char* header) const override;
    std::shared_ptr<velto::exception_detail::error_info_base> get(const std::type_info& type) const override;
    void set(const std::shared_ptr<velto::exception_detail::error_info_base>& record,
             const std::type_info& type) override;
    void add_ref() const override;
    bool release() const override;
    velto::exception_detail::refcount_ptr<velto::exception_detail::error_info_container> clone() const override;

private:
    error_info_store() = default;
    error_info_store(const error_info_store& other) : records_(other.records_) {}
    ~error_info_store() = default;

    std::map<std::string, std::shared_ptr<velto::exception_detail::error_info_base>> records_;
    mutable std::string text_;
    // Exceptions sharing a store may live on different threads (through exception pointers).
    mutable std::atomic<int> references_{0};
};

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_ERROR_INFO_STORE_HPP
