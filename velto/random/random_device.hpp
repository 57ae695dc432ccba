// random_device: non-deterministic 32-bit unsigned integers from a Windows cryptographic service
// provider (CryptoAPI).
//
// Every failure throws velto::system::system_error (through velto::throw_wrapped) whose what() text
// names the failing step and the provider, followed by the system's text for the error. The object
// holds the provider for its whole life; draws on one object may come from several threads at once.
//
// It meets the standard UniformRandomBitGenerator requirements, so the standard distributions accept it.
#ifndef VELTO_RANDOM_RANDOM_DEVICE_HPP
#define VELTO_RANDOM_RANDOM_DEVICE_HPP

#include <velto/random/config.hpp>

#include <string>

namespace velto::random {

class random_device {
public:
    using result_type = unsigned int;

    static constexpr result_type min() noexcept { return 0; }
    static constexpr result_type max() noexcept { return ~result_type(0); }

    // The provider "Microsoft Base Cryptographic Provider v1.0".
    VELTO_RANDOM_DECL random_device();
    // The provider of that exact name (letter case matters).
    VELTO_RANDOM_DECL explicit random_device(const std::string& provider_name);
    VELTO_RANDOM_DECL ~random_device();

    random_device(const random_device&) = delete;
    random_device& operator=(const random_device&) = delete;

    // Four fresh bytes from the provider, as one native-order integer.
    VELTO_RANDOM_DECL result_type operator()();

    // A fixed estimate, the same for every provider.
    VELTO_RANDOM_DECL double entropy() const;

private:
    class impl;
    impl* pimpl_;
};

} // namespace velto::random

#endif // VELTO_RANDOM_RANDOM_DEVICE_HPP
