// Process and environment functions with UTF-8 text, working on the wide Windows environment. None
// of them sets errno; a platform failure leaves its code in GetLastError().
#ifndef VELTO_WINUTF_CSTDLIB_HPP
#define VELTO_WINUTF_CSTDLIB_HPP

#include <velto/winutf/config.hpp>

namespace velto::winutf {

// Runs command through the command processor (_wsystem); a null command asks whether there is one.
VELTO_WINUTF_DECL int system(const char* command);

// The value in UTF-8, or null when the variable does not exist. The string belongs to the calling
// thread: it stays valid until that thread's next getenv or its end, and must not be written.
VELTO_WINUTF_DECL char* getenv(const char* key);

// 0 on success (also when overwrite is 0 and the variable exists, which is then kept), -1 when the
// platform refuses. With overwrite 0 the test and the set are two steps, not one.
VELTO_WINUTF_DECL int setenv(const char* key, const char* value, int overwrite);

// 0 on success, -1 when the platform refuses.
VELTO_WINUTF_DECL int unsetenv(const char* key);

// "name=value": sets name to everything after the first '=' (the string is copied). -1 without an
// '=' or when the platform refuses the name.
VELTO_WINUTF_DECL int putenv(char* string);

} // namespace velto::winutf

#endif // VELTO_WINUTF_CSTDLIB_HPP
