/* libbacktrace opens the image it reads through backtrace_open. Its POSIX version passes the name
   to open(), which reads it in the ANSI code page; module paths arrive here in UTF-8 and may hold
   any character, so they are opened by their UTF-16 form. */
#include "config.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include "backtrace.h"
#include "internal.h"

int backtrace_open(const char* filename, backtrace_error_callback error_callback, void* data, int* does_not_exist)
{
    if (does_not_exist != NULL)
        *does_not_exist = 0;
    int descriptor = -1;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, filename, -1, NULL, 0);
    wchar_t* wide = length > 0 ? (wchar_t*)malloc((size_t)length * sizeof(wchar_t)) : NULL;
    if (wide != NULL && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, filename, -1, wide, length) == length)
        descriptor = _wopen(wide, _O_RDONLY | _O_BINARY);
    else
        errno = wide != NULL || length <= 0 ? EINVAL : ENOMEM;
    free(wide);
    if (descriptor < 0) {
        if (does_not_exist != NULL && (errno == ENOENT || errno == EACCES))
            *does_not_exist = 1;
        else
            error_callback(data, filename, errno);
    }
    return descriptor;
}

int backtrace_close(int descriptor, backtrace_error_callback error_callback, void* data)
{
    if (_close(descriptor) < 0) {
        error_callback(data, "close", errno);
        return 0;
    }
    return 1;
}
