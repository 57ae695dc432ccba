// The random device over CryptoAPI. The provider is looked up by enumeration only to learn its type;
// it is acquired once per object, without a key container, and released with the object.
#include <velto/random/random_device.hpp>

#include <velto/system/detail/windows.hpp>
#include <velto/system/system_error.hpp>
#include <velto/throw_exception.hpp>

#include <wincrypt.h>

#include <cstring>
#include <string_view>

namespace velto::random {

namespace {

constexpr char default_provider_name[] = "Microsoft Base Cryptographic Provider v1.0";
constexpr DWORD enumeration_buffer_size = 80;
constexpr DWORD acquire_flags = CRYPT_VERIFYCONTEXT | CRYPT_SILENT;
static_assert(acquire_flags == 0xF0000040, "verify-context, silent");

// The type of the default provider. Used when the enumeration returned no provider at all, so that
// the default provider can still be acquired where the provider list cannot be enumerated.
constexpr DWORD fallback_provider_type = PROV_RSA_FULL;

// An index that fails is skipped, but a provider list the system cannot read at all fails at every
// index and never reports its end: that many failures in a row end the enumeration.
constexpr DWORD max_failures_in_a_row = 1024;

// The type of the provider named exactly `name`, else the type of the last provider enumerated.
DWORD provider_type(const std::string& name) noexcept
{
    DWORD type = fallback_provider_type;
    DWORD failures = 0;
    for (DWORD index = 0;; ++index) {
        char buffer[enumeration_buffer_size];
        DWORD length = enumeration_buffer_size;
        DWORD found_type = 0;
        if (!CryptEnumProvidersA(index, nullptr, 0, &found_type, buffer, &length)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS || ++failures == max_failures_in_a_row)
                break;
            continue;
        }
        failures = 0;
        type = found_type;
        if (std::string_view(buffer, strnlen(buffer, sizeof buffer)) == name)
            break;
    }
    return type;
}

std::string error_prefix(const char* message, const std::string& provider_name)
{
    std::string prefix = "velto::random_device: ";
    prefix += message;
    prefix += " Cryptographic Service Provider ";
    prefix += provider_name;
    return prefix;
}

} // namespace

class random_device::impl {
public:
    explicit impl(const std::string& provider_name) : name_(provider_name)
    {
        if (!CryptAcquireContextA(&handle_, nullptr, name_.c_str(), provider_type(name_), acquire_flags))
            raise("Could not acquire CSP context");
    }

    ~impl()
    {
        if (!CryptReleaseContext(handle_, 0))
            report_release_failure();
    }

    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    unsigned int draw()
    {
        static_assert(sizeof(unsigned int) == 4, "one draw is four bytes");
        unsigned int result;
        if (!CryptGenRandom(handle_, sizeof result, reinterpret_cast<BYTE*>(&result)))
            raise("error while reading");
        return result;
    }

private:
    // Called straight after the failing call: the error value is read before anything can change it.
    [[noreturn]] void raise(const char* message) const
    {
        int value = static_cast<int>(GetLastError());
        velto::throw_wrapped(
            system::system_error(value, system::system_category(), error_prefix(message, name_)));
    }

    // A destructor must not throw: the error text goes to an attached debugger instead.
    void report_release_failure() const noexcept
    {
        int value = static_cast<int>(GetLastError());
        try {
            system::system_error error(value, system::system_category(),
                                       error_prefix("Could not release CSP context", name_));
            OutputDebugStringA(error.what());
        } catch (...) {
            // Out of memory for the text: the failure goes unreported rather than ending the program.
        }
    }

    const std::string name_;
    HCRYPTPROV handle_ = 0;
};

random_device::random_device() : pimpl_(new impl(default_provider_name)) {}

random_device::random_device(const std::string& provider_name) : pimpl_(new impl(provider_name)) {}

random_device::~random_device() { delete pimpl_; }

random_device::result_type random_device::operator()() { return pimpl_->draw(); }

double random_device::entropy() const { return 10.0; }

} // namespace velto::random
