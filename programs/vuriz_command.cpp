// The shell's poll of the command file, and init's idle action.
#include "programs/vuriz_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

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

// Reads the next word of f into buffer: skips any white space before it,
// however long, and reads no further into the word than buffer holds.
// The word returned lives in buffer.
word read_word(std::FILE* f, char (&buffer)[word_buffer_size])
{
    word w{{}, false, false};
    int c = std::getc(f);
    while (is_c_locale_space(c)) {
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

void check_command()
{
    trace_poll(current->pid);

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
