/*
 * Stands between the program and malloc, stat, open and unlink through the linker's --wrap option,
 * which sends calls to __wrap_ names and leaves the originals as __real_ ones. Tests set the
 * shared variables to inject failures or run hooks; these settings last until changed or cleared,
 * except the malloc countdown, which runs out.
 */
#include "tests/fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>

namespace fault {
int fail_malloc_at = 0;
bool fail_open = false;
bool fail_unlink = false;
std::function<void(const char*)> on_stat;
std::function<void(const char*)> after_stat;
void clear()
{
    fail_malloc_at = 0;
    fail_open = false;
    fail_unlink = false;
    on_stat = nullptr;
    after_stat = nullptr;
}
}  // namespace fault

extern "C" {
void* __real_malloc(std::size_t size);
int __real_stat(const char* path, struct stat* st);
int __real_open(const char* path, int flags, ...);
int __real_unlink(const char* path);

void* __wrap_malloc(std::size_t size)
{
    // Set to 3, this lets two calls through, fails the third and rests at 0, so later calls
    // succeed.
    if (fault::fail_malloc_at > 0 && --fault::fail_malloc_at == 0) {
        return nullptr;
    }
    return __real_malloc(size);
}

int __wrap_stat(const char* path, struct stat* st)
{
    // Runs before the real call, so a change the hook makes to the file shows in the result.
    if (fault::on_stat) {
        fault::on_stat(path);
    }
    int r = __real_stat(path, st);
    if (fault::after_stat) {
        fault::after_stat(path);
    }
    return r;
}

int __wrap_open(const char* path, int flags, ...)
{
    if (fault::fail_open) {
        errno = EACCES;
        return -1;
    }
    mode_t mode = 0;
    // Without O_CREAT the caller may have passed no mode, and reading a missing argument is
    // undefined.
    if ((flags & O_CREAT) != 0) {
        va_list ap;
        va_start(ap, flags);
        // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above.
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    return __real_open(path, flags, mode);
}

int __wrap_unlink(const char* path)
{
    if (fault::fail_unlink) {
        errno = EPERM;
        return -1;
    }
    return __real_unlink(path);
}
}
