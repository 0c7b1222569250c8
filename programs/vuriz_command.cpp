// The shell's poll of the command file, and init's idle action.
#include "programs/vuriz_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_sched.h"
#include "programs/timed_command.h"
#include "programs/vuriz_host.h"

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

// Whether c is white space as the C locale's isspace knows it; c is a byte value or EOF.
bool is_c_locale_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Blanks skipped between two looks for a stop signal: a long skip ends
// within a few milliseconds of one.
constexpr unsigned blanks_between_signal_checks = 1U << 16;

// Reads the next word of f into buffer: skips any white space before it,
// however long, and reads no further into the word than buffer holds.
// The word returned lives in buffer. A stop signal that arrives during the
// skip ends the program there, as at a step point.
word read_word(std::FILE* f, char (&buffer)[word_buffer_size])
{
    word w{{}, false, false};
    int c = std::getc(f);
    for (unsigned skipped = 1; is_c_locale_space(c); skipped++) {
        if (skipped % blanks_between_signal_checks == 0) {
            stop_if_signalled();
        }
        c = std::getc(f);
    }
    if (c == EOF) {
        return w;
    }
    w.found = true;
    std::size_t length = 0;
    while (c != EOF && !is_c_locale_space(c)) {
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

// What a poll learnt from the last "CMD" it read, so that a poll that
// finds the same file unchanged answers the same without reading it again.
// Written only by check_command, learn_command_file and reset_command_poll.
struct command_file_memory {
    bool known = false;
    struct stat read = {};            // the file read: identity, size and times
    std::uint64_t changes = 0;        // command_file_changes() before it was read
    long long read_ms = 0;            // monotonic_ms() when its read began
    long long trusted_ms = 0;         // how long after read_ms the memory answers for it
    bool is_command = false;          // its first word is "COMMAND"
    char second[word_buffer_size]{};  // the bytes of its second word
    word second_word{{}, false, false};
};
command_file_memory memory;

// Whether two looks at a file find the same file with the same size and times.
bool same_file_unchanged(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether any change made to the file from now on must give it another
// change time: its change time is older than now, the clock the host
// stamps files with, by more than a stamp's step (a whole second on a file
// system whose times hold no fraction).
bool change_time_settled(const struct stat& s, const struct timespec& now)
{
    if (s.st_ctim.tv_nsec == 0) {
        return s.st_ctim.tv_sec < now.tv_sec;
    }
    return s.st_ctim.tv_sec < now.tv_sec || (s.st_ctim.tv_sec == now.tv_sec && s.st_ctim.tv_nsec < now.tv_nsec);
}

// A file whose read took long is trusted this many times as long as the
// read took, so that reading it again costs at most this share of the
// processor (a twentieth): a file of hundreds of megabytes of blanks.
constexpr long long reads_per_trust = 20;

// How long the memory of a file whose read took read_took_ms answers for
// it: a wait's bound, so that a change that neither the times nor the
// watch show is taken within it, or longer for a file too long to read
// again so often.
long long trust_after_read(long long read_took_ms) { return std::max(wait_bound_ms, reads_per_trust * read_took_ms); }

// Whether the memory answers for the open file that status describes: the
// same file, unchanged, with no change of "CMD" seen by the wait since,
// and read recently enough.
bool remembered_answer_holds(const struct stat& status)
{
    return memory.known && memory.changes == command_file_changes() && same_file_unchanged(memory.read, status) &&
           monotonic_ms() - memory.read_ms < memory.trusted_ms;
}

// Opens path for reading without ever blocking. When descriptors have run
// out, the wait's watch is given back for it and the open tried once more.
int open_without_blocking(const char* path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && give_back_watch()) {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    return fd;
}

// Opens path ("CMD", or the file a poll took) for reading without ever
// blocking, as a regular file only, and describes it in status; returns
// null when that cannot be done.
file_ptr open_command_file(const char* path, struct stat& status)
{
    int fd = open_without_blocking(path);
    if (fd < 0) {
        return nullptr;
    }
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

// Reads the words of a command from f: returns whether the first is
// "COMMAND" and, if so, reads the second into name, in second's buffer.
// Requires: f is open at its start.
bool read_command(std::FILE* f, char (&second)[word_buffer_size], word& name)
{
    char first[word_buffer_size];
    if (!word_is(read_word(f, first), command_word)) {
        name = word{{}, false, false};
        return false;
    }
    name = read_word(f, second);
    return true;
}

// Reads the two words of f, the "CMD" that read describes, into the
// memory. The memory answers later polls only when no change of the file
// could slip past its times, as read at the clock's time opened.
// Requires: f is open at its start.
void learn_command_file(std::FILE* f, const struct stat& read, const struct timespec& opened)
{
    memory.read = read;
    memory.changes = command_file_changes();
    memory.read_ms = monotonic_ms();
    memory.is_command = read_command(f, memory.second, memory.second_word);
    memory.trusted_ms = trust_after_read(monotonic_ms() - memory.read_ms);
    memory.known = change_time_settled(read, opened);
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

// The name a take moves "CMD" to: "CMD.taken." and six letters or
// digits drawn afresh, at which the take makes an entry only where none
// stands, so that it never replaces, follows or deletes a file it did
// not make, whatever anyone put at any such name.
constexpr std::string_view claim_prefix = "CMD.taken.";
constexpr std::size_t claim_letters = 6;
struct claim_name {
    char text[claim_prefix.size() + claim_letters + 1];
};

// Names drawn before a take gives up: each is taken by something else
// with a chance far below one in a million, unless it was put there.
constexpr int claim_tries = 100;

// A name of the form, drawn from the process, the clock and a count of
// the names drawn, so that two polls, or two tries, draw different ones.
claim_name draw_claim_name()
{
    static std::uint64_t drawn = 0;
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
#ifdef __wasi__
    const std::uint64_t process = 0;  // the page runs one system in its directory
#else
    const auto process = static_cast<std::uint64_t>(getpid());
#endif
    std::uint64_t x = (process << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (++drawn * 0x9E3779B97F4A7C15ULL);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;  // a splitmix64 finish: every bit of x moves every letter
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    claim_name name{};
    std::memcpy(name.text, claim_prefix.data(), claim_prefix.size());
    for (std::size_t i = 0; i < claim_letters; i++) {
        name.text[claim_prefix.size() + i] = letters[x % letters.size()];
        x /= letters.size();
    }
    return name;
}

// Whether a and b are the same file.
bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Renames from to to only where nothing stands at to; returns 0, or -1
// with errno (EEXIST: something stands at to, and is left as it was).
// A file system that cannot rename without replacing has the name made
// first, exclusively, as an empty file of the take's own, which is all
// the rename may replace, and which is removed again if the rename fails.
int rename_to_new_name(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return -1;
    }
#endif
    int fd = open(to, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat made = {};
    const bool described = fstat(fd, &made) == 0;
    close(fd);
    if (described && rename(from, to) == 0) {
        return 0;
    }
    const int error = described ? errno : EIO;
    struct stat there = {};
    if (fstatat(AT_FDCWD, to, &there, AT_SYMLINK_NOFOLLOW) == 0 && described && same_identity(there, made)) {
        unlink(to);
    }
    errno = error;
    return -1;
}

// The name a take moved "CMD" to, while what it took is there.
claim_name taken{};

// A newer file that a poll took in place of the one it read, and could not
// put back because a newer one still had come: it is carried out after
// the command read, from taken. Written only by take_command_file and
// carry_out_newer_command.
bool newer_taken = false;

// Whether status describes the file that the memory read.
bool is_file_read(const struct stat& status) { return same_identity(status, memory.read); }

// Puts the newer file that a poll took back into "CMD", where no file has
// come since; returns false, the file still taken, when one has.
bool put_back_taken_file()
{
    if (link(taken.text, command_file) != 0) {
        return false;
    }
    unlink(taken.text);
    return true;
}

// Takes the file the memory read out of "CMD" and deletes it; returns
// whether it is gone from "CMD", and says why when it is not. The take is
// one rename of whatever "CMD" names to a new name of the take's own
// (claim_name), which nothing stood at; only then is the file looked at.
// The entry read is deleted there (a link or a symbolic link, never what
// else links to its file or what it points at); a newer one that had
// replaced it is put back, and a file put into "CMD" after the rename is
// never touched.
// Requires: the file read is still open, so that no newer file can have
// its identity (a freed inode is given again).
bool take_command_file()
{
    int result = -1;
    for (int tries = 0; tries < claim_tries && result != 0; tries++) {
        taken = draw_claim_name();
        result = rename_to_new_name(command_file, taken.text);
        if (result != 0 && errno != EEXIST) {
            break;
        }
    }
    if (result != 0) {
        if (errno == ENOENT) {
            return true;  // gone already: nothing is left to carry it out again
        }
        if (errno == EEXIST) {
            std::printf("runtime err: CMD could not be taken: every name %.*sXXXXXX tried was in use\n",
                        static_cast<int>(claim_prefix.size()), claim_prefix.data());
            return false;
        }
        std::printf("runtime err: CMD could not be deleted: %s\n", std::strerror(errno));
        return false;
    }
    struct stat moved = {};
    const bool is_read = fstatat(AT_FDCWD, taken.text, &moved, 0) == 0 && is_file_read(moved);
    if (!is_read) {
        newer_taken = !put_back_taken_file();
        return true;
    }
    if (unlink(taken.text) != 0) {
        // Out of CMD all the same, so taken once; the file left is named.
        std::printf("runtime err: %s could not be deleted: %s\n", taken.text, std::strerror(errno));
    }
    return true;
}

// Carries out a command whose first word was "COMMAND" and whose second
// is name; the command is consumed with consume, whatever name is. A
// command that cannot be consumed is said so and not carried out, so that
// it cannot start a program at every poll.
// Requires: consume returns whether the command is gone.
void carry_out_command(const word& name, bool (*consume)())
{
    if (!name.found) {
        std::printf("runtime err: CMD names no program\n");
        consume();
    } else {
        print_with_word("Command is ", name, "\n");
        if (consume()) {
            start_named_program(name);
        }
    }
    flush_output();
}

// Carries out the newer file a poll took and could not put back, as a
// "CMD" holding it would be, and deletes it: a file that is no command is
// deleted too, as the file renamed onto it after the take would have
// replaced it.
void carry_out_newer_command()
{
    newer_taken = false;
    struct stat status = {};
    file_ptr f = open_command_file(taken.text, status);
    char second[word_buffer_size];
    word name{{}, false, false};
    bool is_command = f && read_command(f.get(), second, name);
    f.reset();
    unlink(taken.text);
    if (is_command) {
        carry_out_command(name, [] { return true; });
    }
}

// Carries out the command set for this tick, if one is due, as a "CMD"
// holding its text would be.
void carry_out_due_command()
{
    file_ptr due{open_due_command()};
    if (!due) {
        return;
    }
    char second[word_buffer_size];
    word name{{}, false, false};
    bool is_command = read_command(due.get(), second, name);
    due.reset();
    if (is_command) {
        trace_due_command();
        carry_out_command(name, take_due_command);
    }
}

}  // namespace

void check_command()
{
    trace_poll(current->pid);

    struct stat status = {};
    if (stat(command_file, &status) != 0) {
        carry_out_due_command();  // no "CMD": a command set for this tick, if any, is read instead
        return;
    }
    if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        return;
    }
    struct timespec opened = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &opened);
    struct stat read = {};
    file_ptr f = open_command_file(command_file, read);
    if (!f) {
        std::printf("runtime err: CMD open error\n");
        flush_output();
        return;
    }
    if (!remembered_answer_holds(read)) {
        memory.known = false;
        learn_command_file(f.get(), read, opened);
    }
    if (memory.is_command) {
        carry_out_command(memory.second_word, take_command_file);  // f held open: no other file can take its inode
    }
    f.reset();
    if (newer_taken) {
        carry_out_newer_command();
    }
}

void reset_command_poll()
{
    memory = command_file_memory{};
    newer_taken = false;
    taken = claim_name{};
}

void idle() {}
