// Windows error numbers that have a portable errno equivalent (errno values of the Windows C run-time).
#ifndef VELTO_SYSTEM_DETAIL_ERRNO_MAPPING_HPP
#define VELTO_SYSTEM_DETAIL_ERRNO_MAPPING_HPP

namespace velto::system::detail {

// One entry of windows_to_errno: a Windows error number and the errno value it stands for.
struct errno_mapping {
    // Compared exactly with the argument of errno_for_windows_error; no entry holds 0 or a
    // negative number.
    int windows_error;
    // The value returned on a match; every entry is positive, so it cannot be confused with the -1
    // meaning no mapping.
    int errno_value;
};

// clang-format off
inline constexpr errno_mapping windows_to_errno[] = {
    {2, 2}, {3, 2}, {53, 2}, {67, 2}, {123, 2},                              // ENOENT
    {10004, 4},                                                                // EINTR
    {25, 5}, {29, 5}, {30, 5}, {110, 5}, {1011, 5}, {1012, 5}, {1013, 5},     // EIO
    {10009, 9},                                                                // EBADF
    {21, 11}, {1237, 11},                                                      // EAGAIN
    {8, 12}, {14, 12},                                                         // ENOMEM
    {5, 13}, {12, 13}, {16, 13}, {19, 13}, {32, 13}, {82, 13}, {998, 13}, {10013, 13}, // EACCES
    {10014, 14},                                                               // EFAULT
    {142, 16}, {170, 16}, {2401, 16}, {2404, 16},                              // EBUSY
    {80, 17}, {183, 17},                                                       // EEXIST
    {17, 18},                                                                  // EXDEV
    {15, 19}, {20, 19}, {55, 19},                                              // ENODEV
    {6, 22}, {87, 22}, {131, 22}, {267, 22}, {4393, 22}, {10022, 22},          // EINVAL
    {4, 24}, {10024, 24},                                                      // EMFILE
    {39, 28}, {112, 28},                                                       // ENOSPC
    {109, 32},                                                                 // EPIPE
    {111, 38}, {206, 38}, {10063, 38},                                         // ENAMETOOLONG
    {33, 39}, {212, 39},                                                       // ENOLCK
    {1, 40},                                                                   // ENOSYS
    {145, 41},                                                                 // ENOTEMPTY
    {10048, 100},                                                              // EADDRINUSE
    {10049, 101},                                                              // EADDRNOTAVAIL
    {10047, 102},                                                              // EAFNOSUPPORT
    {10037, 103},                                                              // EALREADY
    {995, 105},                                                                // ECANCELED
    {1236, 106}, {10053, 106},                                                 // ECONNABORTED
    {10061, 107},                                                              // ECONNREFUSED
    {10054, 108},                                                              // ECONNRESET
    {10039, 109},                                                              // EDESTADDRREQ
    {10065, 110},                                                              // EHOSTUNREACH
    {10036, 112},                                                              // EINPROGRESS
    {10056, 113},                                                              // EISCONN
    {10040, 115},                                                              // EMSGSIZE
    {10050, 116},                                                              // ENETDOWN
    {10052, 117},                                                              // ENETRESET
    {10051, 118},                                                              // ENETUNREACH
    {10055, 119},                                                              // ENOBUFS
    {10042, 123},                                                              // ENOPROTOOPT
    {10057, 126},                                                              // ENOTCONN
    {10038, 128},                                                              // ENOTSOCK
    {50, 129},                                                                 // ENOTSUP
    {10045, 130},                                                              // EOPNOTSUPP
    {10043, 135},                                                              // EPROTONOSUPPORT
    {10041, 136},                                                              // EPROTOTYPE
    {121, 138}, {258, 138}, {1460, 138}, {10060, 138},                         // ETIMEDOUT
    {10035, 140},                                                              // EWOULDBLOCK
};
// clang-format on

// The errno value for a Windows error number, or -1 when it has none. Error 0 maps to 0.
constexpr int errno_for_windows_error(int ev) noexcept
{
    // The table has no entry for 0, so success is answered before the scan.
    // system_error_category::default_error_condition turns this 0 into a condition of value 0.
    if (ev == 0)
        return 0;
    // Linear scan in table order, returning the first matching entry; being constexpr, it can also
    // run at compile time. The mapping is many-to-one: both 2 and 3 give 2, and 5 and 32 both give
    // 13. The errno value alone therefore cannot say which Windows error produced it.
    for (const errno_mapping& m : windows_to_errno)
        if (m.windows_error == ev)
            return m.errno_value;
    // Negative numbers and any number absent from the table end here.
    // system_error_category::default_error_condition reads -1 as no mapping and keeps the original
    // value in the system category. When that caller has first stripped an HRESULT to its low 16
    // bits, the full HRESULT is kept rather than the stripped key.
    return -1;
}

} // namespace velto::system::detail

#endif // VELTO_SYSTEM_DETAIL_ERRNO_MAPPING_HPP
