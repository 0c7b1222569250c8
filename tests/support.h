// Helpers shared by the tests: kernel reset, temporary directories, output
// capture, runs in a child process, fault injection and the transcripts
// that a run is expected to print.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/vuriz_sched.h"
#include "support/fault.h"
#include "support/reset_system.h"
#include "trace/model/run_model.h"

// The tests' name of a program that does not exist: no built-in program
// will ever have it (CONTRIBUTING's recipe says so, and a test checks the
// program table), so that a new program breaks no test of an unknown one.
inline constexpr const char* unknown_program = "nosuch";

// A command file that names unknown_program, and the lines the shell
// prints for that command.
inline const std::string unknown_program_command = std::string("COMMAND ") + unknown_program + "\n";
inline const std::string unknown_program_lines =
    std::string("Command is ") + unknown_program + "\nruntime err: " + unknown_program + " file not found\n";

// Pids along the task list from init_task, and along the run queue.
std::vector<int> task_list_pids();
std::vector<int> run_queue_pids();

// The live record with this pid, or null.
task_struct* find_task(int pid);

// The live record with this pid. A missing pid fails the test and yields a
// scratch record, so that the test goes on instead of crashing.
task_struct& task_with_pid(int pid);

// What is wrong with the two lists, or "" when both are intact: each is
// circular, every node's successor points back at it (so the walk backwards
// is the walk forwards reversed), and both hold the same records in the
// same (start) order.
std::string list_fault();

// Checks list_fault() and that both lists hold exactly these pids in order.
void expect_lists_hold(const std::vector<int>& pids);

// Descriptors this process has open.
int open_descriptors();

// A fresh empty directory that is the working directory while it lives.
// It lies in a folder of this process's that a guardian removes once the
// process has ended, however it ended (see support/scratch_dir.h).
struct scoped_work_dir {
    scoped_work_dir();
    ~scoped_work_dir();
    scoped_work_dir(const scoped_work_dir&) = delete;
    scoped_work_dir& operator=(const scoped_work_dir&) = delete;

    std::string path;     // the directory
    std::string old_dir;  // the working directory before it
};

// Writes bytes to a file, replacing it; reads a whole file ("" if none).
void write_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);  // lstat finds it

// Runs body with standard output sent to a file; returns what it printed.
std::string capture_stdout(const std::function<void()>& body);

// How a child process ended, from its waitpid status.
struct child_end {
    int exit_code = -1;  // exit status, or -1 if it did not exit
    int signal = 0;      // the signal that ended it, or 0
};

// Waits for the child pid to end, through any interrupting signal, and
// says how it ended.
child_end wait_for_end(int pid);

// The outcome of a run in a child process.
struct child_result : child_end {
    std::string out;  // its standard output
};

// Runs body in a forked child, from a reset system, with standard output
// sent to a file, the kernel trace written to the same stream when trace
// is set, and an alarm that ends a child still running after timeout_s
// seconds.
child_result run_in_child(const std::function<void()>& body, bool trace, unsigned timeout_s = 30);

// Runs the vuriz executable in dir with standard output to a file.
child_result run_binary(const std::string& dir, unsigned timeout_s = 30);

// Runs the program argv[0] with its arguments in dir, standard output to a file.
child_result run_program(const std::string& dir, const std::vector<std::string>& argv, unsigned timeout_s = 30);

// Runs the vuriz executable in dir as a user who may not write dir (nobody,
// when the tests run as root). Exits with cannot_run_unprivileged, before
// the run, when that cannot be arranged: the user cannot be taken, cannot
// run the executable or read "CMD", or may write dir after all.
constexpr int cannot_run_unprivileged = 77;
child_result run_binary_unprivileged(const std::string& dir, unsigned timeout_s = 30);

// Splits a traced run's output into the kernel's trace lines, parsed, and
// the printed lines.
struct split_output {
    std::vector<trace_line> trace;
    std::string printed;
};
split_output split_trace(const std::string& out);

// What each slice of a traced run printed, line ends included, cut as
// slices_of cuts the run.
std::vector<std::string> printed_by_slice(const std::string& out);

// The lines test1 and test2 print for counters from..to, and the banner.
std::string test1_lines(int from, int to);
std::string test2_lines(int from, int to);
extern const std::string banner;

// The transcript of a run with no command file.
std::string default_transcript();

// What a run with "COMMAND ravov" in CMD at start-up prints before it
// waits: the same 400 lines as with no command file, and no banner.
std::string transcript_with_a_second_shell();

// A fixture for tests that touch the system's globals: resets them and
// the fault injection before and after each test.
class system_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A vuriz executable running in the background with its standard output on a pipe.
struct spawned {
    int pid = -1;
    int out = -1;  // read end of its standard output
};
spawned spawn_binary(const std::string& dir);

// The program argv[0] running in dir in the background, as spawn_binary;
// with own_group it leads a process group of its own, whose id is its pid.
spawned spawn_program(const std::string& dir, const std::vector<std::string>& argv, bool own_group = false);

// Reads from fd until it has seen `lines` newlines, it ends, or timeout_ms passes.
std::string read_lines(int fd, int lines, int timeout_ms);

// Reads a spawned run line by line until a printed line equals last (or
// the run ends, or 20 s pass without a line); returns all it read.
std::string read_through(int fd, const std::string& last);

// Ends a spawned process with sig; returns what it printed after that and how it ended.
child_result stop_spawned(spawned& s, int sig);

// Runs vuriz-trace with its arguments in dir, in a process group of its
// own, until it prints the line `until` (newline included); then runs
// meanwhile and stops it with SIGTERM. Returns what it printed after that
// line, and how it ended.
child_result trace_after_line(const std::string& dir, const std::vector<std::string>& arguments,
                              const std::string& until, const std::function<void()>& meanwhile);

// The number of poll lines among the trace lines of out.
int poll_lines(const std::string& out);
