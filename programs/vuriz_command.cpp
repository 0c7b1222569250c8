// The shell's poll of the command file, and init's idle action.
#include "programs/vuriz_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_sched.h"
#include "programs/timed_command.h"

namespace {

constexpr const char* command_file = "CMD";
constexpr std::string_view command_word = "COMMAND";

// A word of up to 499 bytes and its terminator.
constexpr std::size_t word_buffer_size = 500;

// One word of the command file, as far as its buffer holds it.
struct word {
    std::string_view text;  // the word's bytes in its buffer (a NUL byte among them counts)
    bool found;             // the file held a word here
    bool too_long;          // the word ran past the buffer: it equals no name
};

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Whether c is white space as the C locale's isspace knows it; c is a byte value or EOF.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the next word of f into buffer: skips any white space before it,
// however long, and reads no further into the word than buffer holds.
// The word returned lives in buffer.
word read_word(std::FILE* f, char (&buffer)[word_buffer_size])
{
    word w{{}, false, false};
    int c = std::getc(f);
    while (is_blank(c)) {
        c = std::getc(f);
    }
    if (c == EOF) {
        return w;
    }
    w.found = true;
    std::size_t length = 0;
    while (c != EOF && !is_blank(c)) {
        if (length == word_buffer_size - 1) {
            w.too_long = true;
            break;
        }
        buffer[length++] = static_cast<char>(c);
        c = std::getc(f);
    }
    buffer[length] = '\0';
    w.text = std::string_view(buffer, length);
    return w;
}

// Whether the word read is exactly name, byte for byte.
bool word_is(const word& w, std::string_view name) { return w.found && !w.too_long && w.text == name; }

// Prints before, the word's bytes as the file held them, then after.
void print_with_word(const char* before, const word& w, const char* after)
{
    std::printf("%s", before);
    std::fwrite(w.text.data(), 1, w.text.size(), stdout);
    std::printf("%s", after);
}

// Opens "CMD" for reading without ever blocking, as a regular file only;
// returns null when that cannot be done.
file_ptr open_command_file()
{
    int fd = open(command_file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    file_ptr f(fdopen(fd, "r"));
    if (!f) {
        close(fd);
    }
    return f;
}

// Starts the program whose command name is the word, or says there is none.
void start_named_program(const word& name)
{
    for (std::int32_t i = 0; i <= kivfileno; i++) {
        if (word_is(name, execfilename[i])) {
            sys_exec(filename[i]);
            return;
        }
    }
    print_with_word("runtime err: ", name, " file not found\n");
}

// Deletes "CMD"; returns whether it is gone, and says why when it is not.
bool delete_command_file()
{
    if (unlink(command_file) == 0) {
        return true;
    }
    std::printf("runtime err: CMD could not be deleted: %s\n", std::strerror(errno));
    return false;
}

// Whether a record runs a program that only waits: init or a shell.
// Requires: p is a live record.
bool only_waits(const task_struct* p)
{
    std::string_view file = p->file;
    return file == filename[0] || file == filename[1];
}

// What the poll keeps from one call to the next, all of it host-side: the
// cached answer to whether the system waits, and the wait's watch.
struct poll_state {
    std::int32_t seen_process_no = -1;  // process_no and maxpid when waits was worked out
    std::int32_t seen_maxpid = -1;
    bool waits = false;    // nothing but init and shells was left then
    bool waiting = false;  // the previous poll found the system waiting
    int watch_fd = -1;     // the inotify watch while waiting, or -1
};
poll_state between_polls;

// Whether nothing but init and shells is left, so that nothing can happen
// until someone writes "CMD". The answer changes only when a process starts
// (maxpid grows) or ends (process_no falls), so it is worked out again only then.
// Requires: the run queue is intact.
bool system_waits_for_command()
{
    if (process_no == between_polls.seen_process_no && maxpid == between_polls.seen_maxpid) {
        return between_polls.waits;
    }
    between_polls.seen_process_no = process_no;
    between_polls.seen_maxpid = maxpid;
    between_polls.waits = true;
    for (const task_struct* p : run_queue_tasks()) {
        between_polls.waits = between_polls.waits && only_waits(p);
    }
    return between_polls.waits;
}

// The host-side wait of a waiting system. Rather than poll as fast as the
// host allows, a poll first sleeps until "CMD" changes: on an inotify watch
// of the working directory, or for a short while where there is none. A
// wait is not a step: steps, ticks and slices go on exactly as before.
constexpr int wait_bound_ms = 1000;  // the longest wait, for changes the watch cannot see
constexpr long sleep_between_polls_ns = 20'000'000;
constexpr std::uint32_t watched_events = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

// Reads every pending event of the watch; returns whether one concerns
// "CMD" or says that events were lost.
// Requires: between_polls.watch_fd is an open, non-blocking inotify descriptor.
bool command_file_changed()
{
    alignas(inotify_event) char events[4096];
    bool changed = false;
    for (;;) {
        ssize_t n = read(between_polls.watch_fd, events, sizeof events);
        if (n <= 0) {
            return changed;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            changed =
                changed || (e->mask & IN_Q_OVERFLOW) != 0 || (e->len > 0 && std::string_view(e->name) == command_file);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// Starts the wait: hands everything printed so far to the reader, since
// nothing more may be printed for a long time, and sets up the watch.
// Requires: not waiting.
void start_waiting()
{
    flush_output();
    between_polls.watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (between_polls.watch_fd >= 0 && inotify_add_watch(between_polls.watch_fd, ".", watched_events) < 0) {
        close(between_polls.watch_fd);
        between_polls.watch_fd = -1;
    }
    between_polls.waiting = true;
}

// Ends the wait once a program has started.
void stop_waiting()
{
    if (between_polls.watch_fd >= 0) {
        close(between_polls.watch_fd);
        between_polls.watch_fd = -1;
    }
    between_polls.waiting = false;
}

// The monotonic clock's time in milliseconds.
long long monotonic_ms()
{
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Sleeps until "CMD" may have changed since the previous poll looked at it:
// an event names it, events were lost, wait_bound_ms have passed since the
// wait began (whatever else changed in the directory meanwhile), or a
// signal arrives, so that the next step point can act on it.
// Requires: waiting, so that the watch was set up before that poll looked.
void wait_for_command_file()
{
    if (between_polls.watch_fd < 0) {
        struct timespec pause = {0, sleep_between_polls_ns};
        nanosleep(&pause, nullptr);
        return;
    }
    const long long deadline = monotonic_ms() + wait_bound_ms;
    struct pollfd ready = {between_polls.watch_fd, POLLIN, 0};
    for (long long left = wait_bound_ms; left > 0; left = deadline - monotonic_ms()) {
        if (poll(&ready, 1, static_cast<int>(left)) <= 0 || command_file_changed()) {
            return;
        }
    }
}

// Keeps a waiting system from polling without pause; the first poll of a
// wait looks at once, every later one only once "CMD" may have changed.
void pace_poll()
{
    if (!system_waits_for_command() || timed_commands_left()) {
        stop_waiting();
    } else if (!between_polls.waiting) {
        start_waiting();
    } else {
        wait_for_command_file();
    }
}

// Reads a command from f, "CMD" or a timed command's text, and carries it
// out; once word 1 is "COMMAND" the command is consumed with consume.
// Requires: f is open at its start; consume returns whether it is gone.
void carry_out_command(file_ptr f, bool (*consume)())
{
    char cmd1[word_buffer_size];
    word word1 = read_word(f.get(), cmd1);
    if (!word_is(word1, command_word)) {
        return;
    }
    char cmd2[word_buffer_size];
    word word2 = read_word(f.get(), cmd2);
    f.reset();

    // From here on the command is consumed: the file is deleted whatever
    // word 2 is. A file that cannot be deleted is said so and not carried
    // out, so that it cannot start a program at every poll.
    if (!word2.found) {
        std::printf("runtime err: CMD names no program\n");
        consume();
    } else {
        print_with_word("Command is ", word2, "\n");
        if (consume()) {
            start_named_program(word2);
        }
    }
    flush_output();
}

}  // namespace

void reset_command_poll()
{
    stop_waiting();
    between_polls = poll_state{};
    reset_timed_commands();
}

void check_command()
{
    trace_poll(current->pid);
    pace_poll();

    struct stat status = {};
    if (stat(command_file, &status) != 0) {
        // No "CMD": a command set for this tick, if any, is read instead.
        if (file_ptr due{open_due_command()}) {
            carry_out_command(std::move(due), take_due_command);
        }
        return;
    }
    if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        return;
    }
    file_ptr f = open_command_file();
    if (!f) {
        std::printf("runtime err: CMD open error\n");
        flush_output();
        return;
    }

    carry_out_command(std::move(f), delete_command_file);
}

void idle() {}
