#include "support/fault.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace fault {
int fail_malloc_at = 0;
long blocks_in_use = 0;
bool fail_open = false;
bool fail_fdopen = false;
bool fail_unlink = false;
bool fail_inotify = false;
long poll_calls = 0;
bool waits_at_once = false;
bool wait_has_no_deadline = false;
std::function<void()> on_fdopen;
std::function<void(const char*)> on_stat;
std::function<void(const char*)> after_stat;
std::function<void(const char*)> on_rename;
std::function<void(const char*)> after_rename;
std::function<void()> on_signal_block;
void clear()
{
    waits_at_once = false;
    wait_has_no_deadline = false;
    on_fdopen = nullptr;
    fail_malloc_at = 0;
    fail_open = false;
    fail_fdopen = false;
    fail_unlink = false;
    fail_inotify = false;
    on_stat = nullptr;
    after_stat = nullptr;
    on_rename = nullptr;
    after_rename = nullptr;
    on_signal_block = nullptr;
}
}  // namespace fault

extern "C" {
void* __real_malloc(std::size_t size);
void __real_free(void* block);
int __real_stat(const char* path, struct stat* st);
int __real_open(const char* path, int flags, ...);
std::FILE* __real_fdopen(int fd, const char* mode);
int __real_unlink(const char* path);
int __real_rename(const char* from, const char* to);
int __real_clock_gettime(clockid_t clock, struct timespec* now);
int __real_ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask);
int __real_sigprocmask(int how, const sigset_t* set, sigset_t* old);
int __real_inotify_init1(int flags);

void* __wrap_malloc(std::size_t size)
{
    if (fault::fail_malloc_at > 0 && --fault::fail_malloc_at == 0) {
        return nullptr;
    }
    void* block = __real_malloc(size);
    fault::blocks_in_use += block != nullptr ? 1 : 0;
    return block;
}

void __wrap_free(void* block)
{
    fault::blocks_in_use -= block != nullptr ? 1 : 0;
    __real_free(block);
}

int __wrap_stat(const char* path, struct stat* st)
{
    if (fault::on_stat) {
        fault::on_stat(path);
    }
    int r = __real_stat(path, st);
    if (fault::after_stat) {
        fault::after_stat(path);
    }
    return r;
}

// The system opens files only to read them, so no mode follows the flags.
int __wrap_open(const char* path, int flags, ...)
{
    if (fault::fail_open) {
        errno = EACCES;
        return -1;
    }
    return __real_open(path, flags);
}

std::FILE* __wrap_fdopen(int fd, const char* mode)
{
    if (fault::on_fdopen) {
        fault::on_fdopen();
    }
    if (fault::fail_fdopen) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_fdopen(fd, mode);
}

int __wrap_unlink(const char* path)
{
    if (fault::fail_unlink) {
        errno = EPERM;
        return -1;
    }
    return __real_unlink(path);
}

int __wrap_rename(const char* from, const char* to)
{
    if (fault::on_rename) {
        fault::on_rename(from);
    }
    if (fault::fail_unlink) {
        errno = EPERM;
        return -1;
    }
    int r = __real_rename(from, to);
    if (fault::after_rename) {
        fault::after_rename(from);
    }
    return r;
}

int __wrap_clock_gettime(clockid_t clock, struct timespec* now)
{
    if (fault::wait_has_no_deadline && clock == CLOCK_MONOTONIC) {
        *now = {};
        return 0;
    }
    return __real_clock_gettime(clock, now);
}

int __wrap_ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask)
{
    fault::poll_calls++;
    if (fault::waits_at_once) {
        return 0;
    }
    if (fault::wait_has_no_deadline && count > 0) {
        timeout = nullptr;
    }
    return __real_ppoll(fds, count, timeout, mask);
}

int __wrap_sigprocmask(int how, const sigset_t* set, sigset_t* old)
{
    if (fault::on_signal_block && how == SIG_BLOCK) {
        fault::on_signal_block();
    }
    return __real_sigprocmask(how, set, old);
}

int __wrap_inotify_init1(int flags)
{
    if (fault::fail_inotify) {
        errno = EMFILE;
        return -1;
    }
    return __real_inotify_init1(flags);
}
}
