/*
 * Gives the tests their common tools: integrity checks on the in-process task list and run queue,
 * throwaway work directories, output capture, and child processes whose output and end are
 * collected. The one-shot runs share one path: a nameless temporary file becomes the standard
 * output of a forked child under an alarm, and once the child is reaped the file is rewound and
 * read. Spawned programs write to a pipe instead, so a test can read lines while they run; such a
 * program must later be reaped and its pipe closed. Output that mixes printed text with trace
 * lines is split afterwards by parsing each line.
 */
#include "tests/support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch_dir.h"

// Lists pids in next_task order with init_task first, or nothing when init_task has no successor.
// The cap makes a chain that never returns to init_task yield 1000 pids instead of hanging the
// test.
std::vector<int> task_list_pids()
{
    std::vector<int> pids;
    if (init_task.next_task == nullptr) {
        return pids;
    }
    task_struct* p = &init_task;
    do {
        pids.push_back(p->pid);
        p = p->next_task;
    } while (p != &init_task && pids.size() < 1000);
    return pids;
}

std::vector<int> run_queue_pids()
{
    std::vector<int> pids;
    for (const task_struct* p : run_queue_tasks()) {
        pids.push_back(p->pid);
        if (pids.size() == 1000) {
            break;
        }
    }
    return pids;
}

// Searches the run queue only, so a record that is linked just in the task list is not found.
task_struct* find_task(int pid)
{
    for (task_struct* p : run_queue_tasks()) {
        if (p->pid == pid) {
            return p;
        }
    }
    return nullptr;
}

task_struct& task_with_pid(int pid)
{
    task_struct* p = find_task(pid);
    if (p != nullptr) {
        return *p;
    }
    ADD_FAILURE() << "no live process has pid " << pid;
    // A failed lookup still has to return a reference. This record is blanked and given the wanted
    // pid on each miss, so the test can go on after the reported failure, but two failed lookups
    // share the same object.
    static task_struct scratch;
    scratch = task_struct{};
    scratch.pid = pid;
    return scratch;
}

// Walks the task list from init_task by next_task, checking at every
// record that its successor's prev_task points back at it, so that the
// walk by prev_task is this one reversed. Returns a fault or "".
static std::string task_list_fault(std::vector<task_struct*>& records)
{
    constexpr std::size_t bound = 1000;
    task_struct* p = &init_task;
    do {
        // Checked before the record is stored or the step taken, so the walk never follows a null
        // link, and records holds only those whose forward link proved sound.
        if (p->next_task == nullptr || p->next_task->prev_task != p) {
            return "task list: the record after pid " + std::to_string(p->pid) + " does not point back at it";
        }
        records.push_back(p);
        p = p->next_task;
    } while (p != &init_task && records.size() < bound);
    return p == &init_task ? "" : "task list: not closed";
}

// The same for the run queue, from runqueue_head; records gets the records
// of the queue's nodes.
static std::string run_queue_fault(std::vector<task_struct*>& records)
{
    constexpr std::size_t bound = 1000;
    list_head* node = &runqueue_head;
    do {
        if (node->next == nullptr || node->next->prev != node) {
            // The head is a bare node with no task around it, so task_of_run_list must not be
            // applied to it.
            return "run queue: the node after pid " +
                   (node == &runqueue_head ? std::string("(head)") : std::to_string(task_of_run_list(node)->pid)) +
                   " does not point back at it";
        }
        if (node != &runqueue_head) {
            records.push_back(task_of_run_list(node));
        }
        node = node->next;
    } while (node != &runqueue_head && records.size() < bound);
    return node == &runqueue_head ? "" : "run queue: not closed";
}

// Returns the first fault found, or an empty string when both lists are sound and agree. The
// comparison across lists runs only if each walk succeeded, as a broken walk leaves its vector
// incomplete.
std::string list_fault()
{
    if (init_task.next_task == nullptr) {
        // Without a successor for init_task there is no task list to walk; the only state accepted
        // then is a queue head linked to itself both ways, which is an empty queue.
        return runqueue_head.next == &runqueue_head && runqueue_head.prev == &runqueue_head ? ""
                                                                                            : "run queue without init";
    }
    std::vector<task_struct*> tasks;
    std::vector<task_struct*> queue;
    std::string fault = task_list_fault(tasks);
    if (fault.empty()) {
        fault = run_queue_fault(queue);
    }
    // Compares addresses, not pids, in order. Both lists must therefore start with init_task, and
    // two records with equal pids do not pass for one another.
    if (fault.empty() && tasks != queue) {
        fault = "the task list and the run queue hold different records or orders";
    }
    return fault;
}

void expect_lists_hold(const std::vector<int>& pids)
{
    EXPECT_EQ(list_fault(), "");
    EXPECT_EQ(task_list_pids(), pids);
    EXPECT_EQ(run_queue_pids(), pids);
}

// The count includes the descriptor that the directory iteration itself opens, so compare two
// calls with each other and do not rely on the absolute number.
int open_descriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        count++;
    }
    return count;
}

// The folder of this test process's work directories. Its guardian removes
// it once the process has ended, however it ended; others may enter it, so
// that a test may run vuriz as another user in a directory inside.
static const std::string& work_dir_root()
{
    static const std::string root = [] {
        std::string made = make_scratch_dir("vuriz-test");
        if (made.empty() || chmod(made.c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot make a folder for the work directories";
        }
        return made;
    }();
    return root;
}

scoped_work_dir::scoped_work_dir()
{
    std::string tmpl = work_dir_root() + "/XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    // Set only once the directory exists; an empty path tells the destructor that there is nothing
    // to remove.
    path = tmpl;
    char here[4096];
    old_dir = getcwd(here, sizeof here) != nullptr ? here : "/";
    if (chdir(path.c_str()) != 0) {
        ADD_FAILURE() << "chdir failed";
    }
}

scoped_work_dir::~scoped_work_dir()
{
    // Leave the directory before deleting it, so that the process is not left with a removed
    // working directory.
    if (chdir(old_dir.c_str()) != 0) {
        ADD_FAILURE() << "chdir back failed";
    }
    if (path.empty()) {
        return;
    }
    // A test may have taken permissions away inside the directory; without them restored first, rm
    // could not enter or empty those folders when run by an ordinary user.
    std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "cleanup failed";
    }
}

void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file; use
// file_exists to tell them apart.
std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& name)
{
    struct stat st = {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(name.c_str(), &st) == 0;
}

static std::string read_all(int fd)
{
    std::string out;
    char buf[65536];
    // The child shares this file offset through fork and leaves it at the end of its output, so
    // reading must start over from 0. On a pipe the seek fails without effect and reading takes
    // what is still unread.
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// The name is removed at once while the descriptor stays open, so the storage disappears by itself
// when the last descriptor is closed, even if a test dies midway.
static int temp_file()
{
    char tmpl[] = "/tmp/vuriz-out-XXXXXX";
    int fd = mkstemp(tmpl);
    std::remove(tmpl);  // not unlink: the tests may make that fail
    return fd;
}

std::string capture_stdout(const std::function<void()>& body)
{
    // Flushing before the switch keeps earlier buffered text out of the capture; the flush after
    // body pushes its text into the file before descriptor 1 is put back.
    std::fflush(stdout);
    int saved = dup(1);
    int fd = temp_file();
    dup2(fd, 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out = read_all(fd);
    close(fd);
    return out;
}

// How a child ended, from its waitpid status.
static child_end end_of(int status)
{
    child_end e;
    if (WIFEXITED(status)) {
        e.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    return e;
}

child_end wait_for_end(int pid)
{
    int status = 0;
    // A signal handled in this process can interrupt the wait; only that case is retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return end_of(status);
}

static child_result wait_child(pid_t pid, int out_fd)
{
    // Braced initializers are evaluated left to right, so the child has ended before its output is
    // read. Swapping the two could return a partial output.
    child_result r{wait_for_end(pid), read_all(out_fd)};
    close(out_fd);
    return r;
}

// Forks a child whose standard output is fd and which an alarm ends after
// timeout_s seconds; returns its pid, or 0 in the child.
static pid_t fork_child(int fd, unsigned timeout_s)
{
    // Text still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        close(fd);
        // A pending alarm survives execv, so the limit also holds for a program started in this
        // child.
        alarm(timeout_s);
    }
    return pid;
}

// In a child: runs the program argv[0] with its arguments in dir.
[[noreturn]] static void exec_in(const std::string& dir, const std::vector<std::string>& argv)
{
    if (chdir(dir.c_str()) != 0) {
        _exit(98);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(97);
}

// A copy of the vuriz executable that any user may run, in a directory of
// its own (the build tree may lie where other users cannot reach it), or
// empty when none can be made.
static std::string executable_for_anyone()
{
    std::string tmpl = work_dir_root() + "/bin-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr || chmod(tmpl.c_str(), 0755) != 0) {
        return "";
    }
    std::string copy = tmpl + "/vuriz";
    std::error_code failed;
    std::filesystem::copy_file(VURIZ_BINARY, copy, failed);
    if (failed || chmod(copy.c_str(), 0755) != 0) {
        return "";
    }
    return copy;
}

// In a child: becomes nobody when root; returns whether the executable
// may then run in dir and read "CMD" there, without writing dir.
static bool drop_to_unprivileged_user(const std::string& dir, const std::string& executable)
{
    constexpr uid_t nobody = 65534;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. A caller that is not root keeps its own identity and has to pass the same checks
    // below.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
        return false;
    }
    return !executable.empty() && chdir(dir.c_str()) == 0 && access(executable.c_str(), X_OK) == 0 &&
           access("CMD", R_OK) == 0 && access(".", W_OK) != 0;
}

child_result run_binary_unprivileged(const std::string& dir, unsigned timeout_s)
{
    // Made before the fork so that the parent knows the path and can delete the copy, with the
    // directory around it, after the child has ended. An empty path is caught in the child, which
    // then exits with cannot_run_unprivileged.
    std::string executable = executable_for_anyone();
    int fd = temp_file();
    pid_t pid = fork_child(fd, timeout_s);
    if (pid == 0) {
        if (!drop_to_unprivileged_user(dir, executable)) {
            _exit(cannot_run_unprivileged);
        }
        // Under the sanitizers: the leak check's suppressions may lie where
        // this user cannot read them, so this one run goes without it.
        unsetenv("LSAN_OPTIONS");
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        exec_in(dir, {executable});
    }
    child_result r = wait_child(pid, fd);
    if (!executable.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(executable).parent_path(), ignored);
    }
    return r;
}

// Runs body in a forked copy of the test process, so whatever it does to global state or however
// it ends leaves the caller untouched. Exit code 99 means that body returned normally.
child_result run_in_child(const std::function<void()>& body, bool trace, unsigned timeout_s)
{
    int fd = temp_file();
    pid_t pid = fork_child(fd, timeout_s);
    if (pid == 0) {
        reset_system();
        if (trace) {
            trace_out = stdout;
        }
        body();
        std::fflush(stdout);
        _exit(99);
    }
    return wait_child(pid, fd);
}

child_result run_binary(const std::string& dir, unsigned timeout_s)
{
    return run_program(dir, {VURIZ_BINARY}, timeout_s);
}

child_result run_program(const std::string& dir, const std::vector<std::string>& argv, unsigned timeout_s)
{
    int fd = temp_file();
    pid_t pid = fork_child(fd, timeout_s);
    if (pid == 0) {
        exec_in(dir, argv);
    }
    return wait_child(pid, fd);
}

split_output split_trace(const std::string& out)
{
    split_output s;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (std::optional<trace_line> t = parse_trace_line(line)) {
            s.trace.push_back(*t);
        } else {
            // getline strips the newline and it is put back here, so a last line that lacked one
            // gains it.
            s.printed += line + "\n";
        }
    }
    return s;
}

// Groups the printed text by the trace events around it. A "switch" always opens a new slice,
// "start" only when there is none yet, and text ahead of both opens the first. For example the
// lines a, start, b, switch, c give two slices, "a\nb\n" and "c\n". A slice without output stays
// as an empty string, so indexes keep matching the switches.
std::vector<std::string> printed_by_slice(const std::string& out)
{
    std::vector<std::string> printed;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::optional<trace_line> t = parse_trace_line(line);
        if (!t) {
            if (printed.empty()) {
                printed.emplace_back();
            }
            printed.back() += line + "\n";
        } else if (t->event == "switch" || (t->event == "start" && printed.empty())) {
            printed.emplace_back();
        }
    }
    return printed;
}

static std::string numbered(const char* prefix, int from, int to)
{
    std::string s;
    for (int i = from; i <= to; i++) {
        s += prefix + std::to_string(i) + "\n";
    }
    return s;
}

std::string test1_lines(int from, int to) { return numbered("This is 1111111 ", from, to); }
std::string test2_lines(int from, int to) { return numbered(">>>>>> 2222 ", from, to); }
const std::string banner = "\n\n NO USER PROCESSES, VURIZ terminated \n\n";

// test1 0..38, test2 0..38, then 40 lines of each in turn up to 198, then
// line 199 of each and the banner.
std::string default_transcript()
{
    std::string s = test1_lines(0, 38) + test2_lines(0, 38);
    for (int from = 39; from < 199; from += 40) {
        s += test1_lines(from, from + 39) + test2_lines(from, from + 39);
    }
    return s + test1_lines(199, 199) + test2_lines(199, 199) + banner;
}

std::string transcript_with_a_second_shell()
{
    std::string expected = "Command is ravov\n" + default_transcript();
    expected.resize(expected.size() - banner.size());
    return expected;
}

// State is reset both before and after each test, so neither leftovers from code outside this
// fixture nor an armed fault can carry over.
void system_test::SetUp()
{
    reset_system();
    fault::clear();
}

void system_test::TearDown()
{
    reset_system();
    fault::clear();
}

spawned spawn_binary(const std::string& dir) { return spawn_program(dir, {VURIZ_BINARY}); }

// Returns while the program still runs, with its pid and the reading end of its output; the caller
// has to reap the one and close the other. The alarm ends the program after 60 seconds if nothing
// else does.
spawned spawn_program(const std::string& dir, const std::vector<std::string>& argv, bool own_group)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    pid_t pid = fork_child(fds[1], 60);
    if (pid == 0) {
        close(fds[0]);
        if (own_group) {
            setpgid(0, 0);
        }
        exec_in(dir, argv);
    }
    if (own_group) {
        setpgid(pid, pid);  // also here, so that the group exists before any signal is sent to it
    }
    // The parent must give up its writing end, or reading would never see the end of the output
    // after the program is gone.
    close(fds[1]);
    return {pid, fds[0]};
}

// Reads one byte at a time so that nothing beyond the last wanted newline is consumed and a later
// call continues exactly there. The timeout applies to each byte, not to the whole call. On
// silence, end of output or an error, it returns what has arrived, which may end in an unfinished
// line.
std::string read_lines(int fd, int lines, int timeout_ms)
{
    std::string got;
    int seen = 0;
    while (seen < lines) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            break;
        }
        char c;
        if (read(fd, &c, 1) != 1) {
            break;
        }
        got += c;
        seen += c == '\n' ? 1 : 0;
    }
    return got;
}

child_result stop_spawned(spawned& s, int sig)
{
    kill(s.pid, sig);
    child_result r = wait_child(s.pid, s.out);
    // The pid is reaped and the descriptor closed, so both are cleared to keep the caller from
    // using numbers that the system may hand out again.
    s = {};
    return r;
}

// Runs the tracer until it prints the line until, calls meanwhile at that moment, then ends it and
// returns the output that followed. Lines are compared with their newline, so until must include
// it, unlike the last argument of read_through. Output up to and including that line is not part
// of the result.
child_result trace_after_line(const std::string& dir, const std::vector<std::string>& arguments,
                              const std::string& until, const std::function<void()>& meanwhile)
{
    std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    spawned s = spawn_program(dir, argv, true);
    int group = s.pid;
    std::string line;
    while (!(line = read_lines(s.out, 1, 20000)).empty() && line != until) {
    }
    if (line != until) {
        ADD_FAILURE() << "vuriz-trace never printed " << until;
    } else {
        meanwhile();
    }
    kill(s.pid, SIGTERM);
    child_result r;
    r.out = read_lines(s.out, INT_MAX, 10000);  // read while it ends, so that a full pipe cannot hold it up
    static_cast<child_end&>(r) = wait_for_end(s.pid);
    close(s.out);
    // The group outlives its leader as long as members remain, so this ends processes that the
    // tracer left behind.
    kill(-group, SIGKILL);
    return r;
}

int poll_lines(const std::string& out)
{
    int polls = 0;
    for (const trace_line& t : split_trace(out).trace) {
        polls += t.event == "poll" ? 1 : 0;
    }
    return polls;
}

// Reads up to and including the line last, which is given without its newline. If 20 seconds pass
// in silence or the output ends first, the text so far is returned, so the caller has to check
// that the line is there.
std::string read_through(int fd, const std::string& last)
{
    std::string got;
    for (std::string line; !(line = read_lines(fd, 1, 20000)).empty();) {
        got += line;
        if (line == last + "\n") {
            break;
        }
    }
    return got;
}
