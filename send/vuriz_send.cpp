// vuriz-send: hands commands to the VURIZ system that runs in the working
// directory, in order, one at a time, through its command file CMD.
//
// Each command is written whole into a file of its own beside CMD, then
// hard-linked to the name CMD. A link appears at once, so no poll sees a
// file half-written; and it is made only where no CMD exists, so a command
// not yet taken is never replaced. A link refused because a CMD exists
// (EEXIST) is the wait, not a failure: the sender sleeps on an inotify
// watch of the directory until CMD is removed, and tries again. However
// many senders share the directory, each link is made by exactly one.
//
// A sender holds a lock (flock) on its own file for as long as the file
// exists, so that a sender that could not remove it (one killed by
// SIGKILL) is known to be gone: each sender first removes such files.
//
// The stop signals (SIGINT, SIGTERM, SIGHUP) are let through only while
// the sender waits, when the command in flight is certainly not in place:
// a status of 130, 143 or 129 therefore always means that the command in
// flight, and every one after it, was not sent.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* program = "vuriz-send";
constexpr const char* command_file = "CMD";
constexpr int usage_status = 2;
constexpr int failure_status = 1;

constexpr long long say_wait_after_ms = 1000;  // a wait this long is said on standard error, once a run
constexpr int watched_retry_ms = 100;          // a wait on the watch looks at CMD again this often
constexpr int unwatched_retry_ms = 10;         // the pause between tries where no watch can be had

constexpr const char* usage_text = "usage: vuriz-send NAME...\n"
                                   "       vuriz-send --help | --version\n"
                                   "\n"
                                   "Sends \"COMMAND NAME\" to the VURIZ system running in the working directory,\n"
                                   "through its command file CMD, for each NAME in order (init, ravov, test1\n"
                                   "or test2). Each waits until the shell has taken the one before: none\n"
                                   "replaces a command not yet taken, and no poll sees one half-written.\n"
                                   "Any number of senders may share the directory. After a second of waiting\n"
                                   "it says on standard error what it waits for.\n"
                                   "\n"
                                   "Exit status: 0 when every command is in place; 1 when one cannot be put\n"
                                   "there (CMD is not a regular file, or the link fails);\n"
                                   "2 for a wrong argument; 130, 143 or 129 when SIGINT, SIGTERM or SIGHUP\n"
                                   "stopped it before every command was in place (standard error says how\n"
                                   "many were: the first ones named).\n"
                                   "\n"
                                   "Manual: man vuriz-send\n";

// The file of the command in flight, beside CMD, or "" when there is none,
// and the descriptor that holds its lock. Written only by write_own_file
// and remove_own_file.
std::string own_file;
int own_fd = -1;

// Removes the file of the command in flight, if there is one, then lets
// go of its lock.
// Requires: nothing; safe at every end.
void remove_own_file()
{
    if (!own_file.empty()) {
        unlink(own_file.c_str());
        own_file.clear();
    }
    if (own_fd >= 0) {
        close(own_fd);
        own_fd = -1;
    }
}

// Ends the program with status, leaving no file of its own behind.
// Requires: any moment of the run, before or after a file of its own was made.
[[noreturn]] void end_with(int status)
{
    remove_own_file();
    std::exit(status);
}

// Says what is wrong with the command line, then the usage, on standard
// error, and ends with status 2. Nothing goes to standard output.
[[noreturn]] void refuse(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n%s", program, what.c_str(), usage_text);
    std::exit(usage_status);
}

// Prints text on standard output and ends with status 0, or with status 1
// when it cannot be written.
[[noreturn]] void answer(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(errno));
        std::exit(failure_status);
    }
    std::exit(EXIT_SUCCESS);
}

// Whether c is white space as the C locale knows it, the bytes that end a
// word of the command file.
bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whether name is one word of the command file: not empty, no white space.
bool is_one_word(std::string_view name) { return !name.empty() && std::ranges::none_of(name, is_white_space); }

// Whether arg is an option: it begins with '-' and is more than "-".
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Reads the command line: answers --help and --version, refuses what is
// wrong, and returns the names to send. Options come before a "--", which
// ends them; --help and --version come alone.
// Requires: argv as main gets it.
std::vector<std::string_view> parse_names(int argc, char** argv)
{
    std::vector<std::string_view> names;
    bool options_ended = false;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        if (options_ended || !looks_like_option(arg)) {
            names.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--help" || arg == "--version") {
            if (argc != 2) {
                refuse("unexpected argument: " + std::string(argv[i == 1 ? 2 : 1]));
            }
            answer(arg == "--help" ? std::string(usage_text) : std::string(program) + " " VURIZ_VERSION "\n");
        } else {
            refuse("unknown option: " + std::string(arg));
        }
    }
    if (names.empty()) {
        refuse("no program named");
    }
    for (std::string_view name : names) {
        if (!is_one_word(name)) {
            refuse("not one word: '" + std::string(name) + "'");
        }
    }
    return names;
}

// A stop signal that arrived while it was let through, or 0. Written only
// by the handler.
volatile std::sig_atomic_t stop_signal = 0;

// The handler of the stop signals: notes the signal.
extern "C" void note_stop_signal(int sig) { stop_signal = sig; }

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal masks: the stop signals blocked (everywhere but in a wait),
// and the mask the program started with (let through in a wait).
// Written only by block_stop_signals.
struct signal_masks {
    sigset_t blocked;
    sigset_t let_through;
};
signal_masks masks;

// Routes the stop signals to note_stop_signal, unless they are ignored (as
// for a sender started in the background), and blocks them, so that one
// lands only where block_stop_signals's caller lets it through.
// Requires: called once, before anything is sent.
void block_stop_signals()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : stop_signals) {
        sigaddset(&stops, sig);
    }
    struct sigaction sa = {};
    sa.sa_handler = note_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : stop_signals) {
        struct sigaction old = {};
        sigaction(sig, &sa, &old);
        if (old.sa_handler == SIG_IGN) {
            sigaction(sig, &old, nullptr);
        }
    }
    sigprocmask(SIG_BLOCK, &stops, &masks.let_through);
    sigprocmask(SIG_BLOCK, nullptr, &masks.blocked);
    for (int sig : stop_signals) {
        sigdelset(&masks.let_through, sig);
    }
}

// Lets through a stop signal that is pending, so that stop_signal says it.
// Requires: block_stop_signals has run.
void take_pending_stop_signal()
{
    sigprocmask(SIG_SETMASK, &masks.let_through, nullptr);
    sigprocmask(SIG_SETMASK, &masks.blocked, nullptr);
}

// The name of a stop signal.
const char* signal_name(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
    }
}

// Ends the program as the stop signal that arrived asks: says how many of
// the commands were sent (the first ones named), removes the file of the
// one in flight, and exits with 128 and the signal's number.
// Requires: a stop signal was noted before the command in flight was in place.
[[noreturn]] void stop_sending(std::size_t sent, std::size_t named)
{
    int sig = stop_signal;
    std::fprintf(stderr, "%s: stopped by %s: %zu of %zu commands sent\n", program, signal_name(sig), sent, named);
    end_with(128 + sig);
}

// Says that the command of name cannot be put in place, and why; ends with status 1.
[[noreturn]] void cannot_send(std::string_view name, const char* why)
{
    std::fprintf(stderr, "%s: cannot put the command %.*s in place: %s\n", program, static_cast<int>(name.size()),
                 name.data(), why);
    end_with(failure_status);
}

// Writes all of bytes to fd; returns whether that could be done.
bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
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

// The names of the senders' own files: this prefix and mkstemp's six characters.
constexpr std::string_view own_file_prefix = "CMD.send.";
constexpr std::size_t own_file_name_length = own_file_prefix.size() + 6;

// Writes "COMMAND name" whole into a new file of its own beside CMD,
// readable by others (the system may run as another user): own_file, kept
// open on own_fd with its lock held. The lock is taken before the first
// byte is written, so that a file with bytes in it and no lock is a file
// whose sender is gone.
// Requires: no file of the command in flight exists.
void write_own_file(std::string_view name)
{
    char path[] = "CMD.send.XXXXXX";
    own_fd = mkostemp(path, O_CLOEXEC);
    if (own_fd < 0) {
        cannot_send(name, std::strerror(errno));
    }
    own_file = path;
    std::string text = "COMMAND " + std::string(name) + "\n";
    if (flock(own_fd, LOCK_EX) != 0 || fchmod(own_fd, 0644) != 0 || !write_all(own_fd, text)) {
        cannot_send(name, std::strerror(errno));
    }
}

// Whether c is one of the characters mkstemp puts in a name: a letter or digit of ASCII.
bool is_mkstemp_character(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The names in the working directory of the sender's exact form, which
// may be senders' own files.
std::vector<std::string> own_file_names()
{
    std::vector<std::string> names;
    DIR* dir = opendir(".");
    if (dir == nullptr) {
        return names;
    }
    while (const struct dirent* entry = readdir(dir)) {
        std::string_view n = entry->d_name;
        if (n.size() == own_file_name_length && n.starts_with(own_file_prefix) &&
            std::ranges::all_of(n.substr(own_file_prefix.size()), is_mkstemp_character)) {
            names.emplace_back(n);
        }
    }
    closedir(dir);
    return names;
}

// Whether the file open on fd holds what a sender writes, "COMMAND NAME"
// and a newline, NAME one word, and nothing else: a file of the user's
// that only has a sender's name holds anything else.
bool holds_one_command(int fd, off_t size)
{
    constexpr off_t most = 1 << 20;  // no name sent is longer
    if (size > most) {
        return false;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(size)) {
        return false;
    }
    std::string_view view = text;
    return view.starts_with("COMMAND ") && view.ends_with('\n') &&
           is_one_word(view.substr(8, view.size() - std::min<std::size_t>(view.size(), 9)));
}

// Removes the file of a sender that is gone: a regular file of that name
// holding one command (holds_one_command) whose lock nobody holds. A live
// sender's file is left, and so is any file that holds anything else.
void remove_if_sender_gone(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat opened = {};
    struct stat named = {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        holds_one_command(fd, opened.st_size) && lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        unlink(path.c_str());
    }
    close(fd);
}

// Removes the files that senders which are gone (killed by SIGKILL) left
// beside CMD. Their commands are not sent again: one that was linked to CMD
// is there still, under that name.
void remove_files_of_senders_gone()
{
    for (const std::string& path : own_file_names()) {
        remove_if_sender_gone(path);
    }
}

// The inotify watch of the directory for the removal of CMD, or -1, and
// whether one was asked for. Written only by watch_directory and
// give_back_watch.
int watch_fd = -1;
bool watch_asked = false;

// Sets up the watch, if one can be had, and returns whether it was; a
// wait without one pauses instead.
// Requires: no watch was asked for since the last give_back_watch.
bool watch_directory()
{
    watch_asked = true;
    watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd >= 0 && inotify_add_watch(watch_fd, ".", IN_DELETE | IN_MOVED_FROM) < 0) {
        close(watch_fd);
        watch_fd = -1;
    }
    return watch_fd >= 0;
}

// Gives the watch back once a wait is over, so that its descriptor is free
// for the next command's own file; the next wait asks for one anew.
void give_back_watch()
{
    if (watch_fd >= 0) {
        close(watch_fd);
        watch_fd = -1;
    }
    watch_asked = false;
}

// Drops every event the watch holds; they only say to look at CMD again.
// Requires: watch_fd is an open, non-blocking inotify descriptor.
void drain_watch()
{
    alignas(inotify_event) char events[4096];
    while (read(watch_fd, events, sizeof events) > 0) {
    }
}

// The monotonic clock's time in milliseconds.
long long monotonic_ms()
{
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Sleeps until something was removed from the directory (or, without a
// watch, for a short pause), or at most a bounded time, with the stop
// signals let through.
// Requires: the stop signals are blocked.
void sleep_until_removal()
{
    const int retry_ms = watch_fd >= 0 ? watched_retry_ms : unwatched_retry_ms;
    struct timespec timeout = {0, static_cast<long>(retry_ms) * 1'000'000};
    struct pollfd ready = {watch_fd, POLLIN, 0};
    if (ppoll(&ready, watch_fd >= 0 ? 1 : 0, &timeout, &masks.let_through) > 0) {
        drain_watch();
    }
}

// Whether a wait has been said on standard error in this run. Written only by say_waiting_once.
bool waiting_said = false;

// Says once in a run, on standard error, what the sender waits for.
void say_waiting_once(std::string_view name)
{
    if (!waiting_said) {
        waiting_said = true;
        std::fprintf(stderr, "%s: waiting for the command in CMD to be taken, to send %.*s\n", program,
                     static_cast<int>(name.size()), name.data());
    }
}

// Whether the CMD that refused the link is one that a poll may take and
// delete: a regular file, or a name that leads to nothing (a dangling link).
bool command_file_may_be_taken()
{
    struct stat s = {};
    if (stat(command_file, &s) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(s.st_mode);
}

// Links own_file to CMD once no CMD is left, waiting as long as one is.
// Returns whether the command is in place; false only when a stop signal
// arrived in a wait, with the command not in place. A link that fails for
// another cause ends the program with status 1.
// Requires: own_file holds the command of name; the stop signals are blocked.
bool link_into_place(std::string_view name)
{
    const long long began = monotonic_ms();
    for (;;) {
        if (link(own_file.c_str(), command_file) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            cannot_send(name, std::strerror(errno));
        }
        if (!command_file_may_be_taken()) {
            cannot_send(name, "CMD is not a regular file");
        }
        if (monotonic_ms() - began >= say_wait_after_ms) {
            say_waiting_once(name);
        }
        if (!watch_asked && watch_directory()) {
            continue;  // try once more with the watch set up, so that no removal after the try goes unseen
        }
        sleep_until_removal();
        take_pending_stop_signal();  // one that came before the wait, which a ready watch left pending
        if (stop_signal != 0) {
            return false;
        }
    }
}

}  // namespace

// Sends "COMMAND NAME" for each name in order, each once the one before is taken.
int main(int argc, char** argv)
{
    const std::vector<std::string_view> names = parse_names(argc, argv);
    std::signal(SIGXFSZ, SIG_IGN);  // a file size limit fails the write (EFBIG) instead of killing the sender
    block_stop_signals();
    remove_files_of_senders_gone();
    for (std::size_t sent = 0; sent < names.size(); sent++) {
        take_pending_stop_signal();
        if (stop_signal != 0) {
            stop_sending(sent, names.size());
        }
        write_own_file(names[sent]);
        const bool in_place = link_into_place(names[sent]);
        give_back_watch();
        if (!in_place) {
            stop_sending(sent, names.size());
        }
        remove_own_file();
    }
    return EXIT_SUCCESS;
}
