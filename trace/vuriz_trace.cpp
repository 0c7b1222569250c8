// vuriz-trace: runs the vuriz system in a child process with the kernel
// trace on its standard output, passes every byte of that output through
// as it arrives, and with --svg FILE draws the timeline of the run once it
// has ended. Ends as the system ended: the same status, or the same signal.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "kernel/vuriz_sched.h"
#include "programs/devuzidevu.h"
#include "programs/vuriz_host.h"
#include "trace/timeline.h"
#include "trace/trace_reader.h"

namespace {

// Exit status of vuriz-trace's own failures: a wrong argument, or no
// child, pipe or picture file to be had.
constexpr int usage_status = 2;

// The system's process, once forked; the stop handler passes signals to it.
volatile std::sig_atomic_t system_pid = 0;

// The last stop signal that reached vuriz-trace, or 0.
volatile std::sig_atomic_t stop_signal = 0;

// Notes a stop signal and passes it on to the system, which writes what it
// printed and ends by it; vuriz-trace goes on reading until then.
extern "C" void pass_on_stop_signal(int sig)
{
    int saved = errno;
    stop_signal = sig;
    if (system_pid > 0) {
        kill(static_cast<pid_t>(system_pid), sig);
    }
    errno = saved;
}

// Runs the system in the child, its standard output on out, the trace on.
[[noreturn]] void run_system(int out)
{
    release_stop_signals(pass_on_stop_signal);  // the system sees them as vuriz would
    prctl(PR_SET_PDEATHSIG, SIGTERM);           // vuriz-trace killed outright: a waiting system must not live on alone
    if (out != STDOUT_FILENO) {
        dup2(out, STDOUT_FILENO);
        close(out);
    }
    trace_out = stdout;
    vuriz_main();
}

// Writes all of bytes to standard output. Returns false when it cannot be
// written; a reader that went away ends vuriz-trace by SIGPIPE instead.
bool pass_through(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Hands every whole line of bytes to run, keeping an unfinished last line
// in partial until its end arrives.
void take_lines(std::string_view bytes, std::string& partial, slice_builder& run)
{
    std::size_t end = 0;
    while ((end = bytes.find('\n')) != std::string_view::npos) {
        partial.append(bytes.substr(0, end));
        run.add_line(partial);
        partial.clear();
        bytes.remove_prefix(end + 1);
    }
    partial.append(bytes);
}

// Ends vuriz-trace as the system ended: by its signal, or with its status,
// or with status 1 when the output could not be written.
[[noreturn]] void end_as(int status, bool output_failed)
{
    if (output_failed) {
        std::exit(EXIT_FAILURE);
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(sig);
        std::_Exit(128 + sig);
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE);
}

// Writes the picture of the run to svg and closes it. Returns false, with a
// message on standard error, when it cannot be written.
bool write_picture(file_ptr svg, const char* name, const slice_builder& run)
{
    std::string picture = timeline_svg(run);
    bool written = std::fwrite(picture.data(), 1, picture.size(), svg.get()) == picture.size();
    written = std::fclose(svg.release()) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", name, std::strerror(errno));
    }
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    keep_standard_streams_open("vuriz-trace");
    const char* svg_name = nullptr;
    if (argc == 3 && std::string_view(argv[1]) == "--svg") {
        svg_name = argv[2];
    } else if (argc != 1) {
        std::fputs("usage: vuriz-trace [--svg FILE]\n", stderr);
        return usage_status;
    }
    file_ptr svg(svg_name != nullptr ? std::fopen(svg_name, "w") : nullptr);
    if (svg_name != nullptr && !svg) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", svg_name, std::strerror(errno));
        return usage_status;
    }

    int fds[2];
    if (pipe(fds) != 0) {
        std::fprintf(stderr, "vuriz-trace: cannot make a pipe: %s\n", std::strerror(errno));
        return usage_status;
    }
    catch_stop_signals(pass_on_stop_signal);
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "vuriz-trace: cannot start the system: %s\n", std::strerror(errno));
        return usage_status;
    }
    if (pid == 0) {
        close(fds[0]);
        svg.reset();  // the system never returns to drop it
        run_system(fds[1]);
    }
    close(fds[1]);
    system_pid = pid;
    if (stop_signal != 0) {  // arrived before there was a system to pass it to
        kill(pid, stop_signal);
    }

    slice_builder run;
    std::string partial;
    bool output_failed = false;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::string_view bytes(buf, static_cast<std::size_t>(n));
        if (!output_failed && !pass_through(bytes)) {
            std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
            output_failed = true;
            kill(pid, SIGTERM);  // nobody can see what it prints: stop it, but keep its run for the picture
        }
        take_lines(bytes, partial, run);
    }
    close(fds[0]);
    if (!partial.empty()) {
        run.add_line(partial);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (svg && !write_picture(std::move(svg), svg_name, run)) {
        return usage_status;
    }
    end_as(status, output_failed);
}
