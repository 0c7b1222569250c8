// Fuzz target for the command-file poll: the input becomes "CMD" in a
// private directory, the shell polls once, and the outcome (what it
// printed, the file, the processes) is checked against the rules of the
// command file, worked out here independently.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_sched.h"
#include "programs/devuzidevu.h"
#include "programs/vuriz_command.h"
#include "support/reset_system.h"
#include "support/scratch_dir.h"

namespace {

// Fails the run, in a way every fuzzing engine and the replay notice.
void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "command_fuzz: %s\n", what);
        std::abort();
    }
}

// The file in the private directory that standard output goes to.
constexpr const char* output_file = "out";

// Moves into a private temporary directory, once. Inputs named by relative
// paths are no longer found after this.
void enter_private_dir()
{
    static bool entered = false;
    if (entered) {
        return;
    }
    const std::string dir = make_scratch_dir("vuriz-fuzz");
    require(!dir.empty() && chdir(dir.c_str()) == 0, "cannot make a private directory");
    entered = true;
}

// Sends standard output to an empty output file.
void capture_output() { require(std::freopen(output_file, "w", stdout) != nullptr, "cannot capture output"); }

// Everything written to standard output since capture_output.
std::string captured_output()
{
    std::fflush(stdout);
    std::FILE* f = std::fopen(output_file, "rb");
    require(f != nullptr, "cannot read the output back");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        out.append(buffer, n);
    }
    std::fclose(f);
    return out;
}

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One word as the rules define it: after any amount of white space, the
// longest run of other bytes; more than 499 bytes match no name.
struct word {
    bool found = false;
    std::string text;
};

word next_word(std::string_view data, std::size_t& at)
{
    while (at < data.size() && blank(static_cast<unsigned char>(data[at]))) {
        at++;
    }
    word w;
    if (at == data.size()) {
        return w;
    }
    std::size_t start = at;
    while (at < data.size() && !blank(static_cast<unsigned char>(data[at]))) {
        at++;
    }
    w.found = true;
    w.text = std::string(data.substr(start, at - start));
    return w;
}

// The file name of the program that the command word starts, or empty:
// init is never started twice, and a word over 499 bytes names nothing.
std::string program_started(const word& w)
{
    if (!w.found || w.text.size() > 499) {
        return "";
    }
    for (int i = 1; i <= kivfileno; i++) {
        if (w.text == execfilename[i]) {
            return filename[i];
        }
    }
    return "";
}

// The bytes of a word that a message shows: its first 499.
std::string shown(const word& w) { return w.text.substr(0, 499); }

// What a poll of a file whose first two words are these prints.
std::string expected_output(const word& cmd1, const word& cmd2)
{
    if (!cmd1.found || cmd1.text != "COMMAND") {
        return "";
    }
    if (!cmd2.found) {
        return "runtime err: CMD names no program\n";
    }
    std::string out = "Command is " + shown(cmd2) + "\n";
    if (cmd2.text == "init") {
        return out + "runtime err: init is already running\n";
    }
    if (program_started(cmd2).empty()) {
        return out + "runtime err: " + shown(cmd2) + " file not found\n";
    }
    return out;
}

// Releases every record and name, then puts the kernel back to its start.
void release_system()
{
    task_struct* p = init_task.next_task;
    while (p != nullptr && p != &init_task) {
        task_struct* next = p->next_task;
        std::free(p->file);
        free_task_struct(p);
        p = next;
    }
    std::free(init_task.file);
    reset_system();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    enter_private_dir();
    unlink("CMD");
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* f = std::fopen("CMD", "wb");
    require(f != nullptr, "cannot write CMD");
    require(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0, "cannot write CMD");

    reset_system();
    start_up();
    switch_to(init_task.next_task);  // the shell
    capture_output();
    check_command();
    std::string printed = captured_output();

    std::size_t at = 0;
    word cmd1 = next_word(bytes, at);
    word cmd2 = next_word(bytes, at);
    bool is_command = cmd1.found && cmd1.text == "COMMAND";
    struct stat st = {};
    require((lstat("CMD", &st) != 0) == is_command, "CMD deleted though word 1 is not COMMAND, or kept though it is");
    require(printed == expected_output(cmd1, cmd2), "printed other than the rules say");

    std::string expected = is_command ? program_started(cmd2) : "";
    require(process_no == (expected.empty() ? 4 : 5) && maxpid == process_no, "wrong number of processes started");
    if (!expected.empty()) {
        require(init_task.prev_task->file == expected, "started a program the command does not name");
        require(current == init_task.next_task, "a start changed the running process");
    }
    release_system();
    return 0;
}
