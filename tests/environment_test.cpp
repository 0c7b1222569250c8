// Every place that takes a directory from the environment (TMPDIR: the
// quiz's run, and the scratch directories of the tests, the fuzz target
// and the benchmarks), under each value it can have: unset, empty,
// relative, missing, not a directory, and one its user may not write.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "support/scratch_dir.h"
#include "tests/support.h"
#include "trace/quiz/quiz.h"

namespace {

// Runs make in a child process with TMPDIR as given (nullptr: unset), as
// the user nobody when unprivileged (or, when not root, with the working
// directory made read-only), standard error to the file err; returns what
// make returned.
std::string in_child(const char* tmpdir, bool unprivileged, const std::function<std::string()>& make)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return "(no pipe)";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        if (tmpdir != nullptr) {
            setenv("TMPDIR", tmpdir, 1);
        } else {
            unsetenv("TMPDIR");
        }
        constexpr uid_t nobody = 65534;
        const bool root = geteuid() == 0;
        if (unprivileged && root && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            _exit(3);
        }
        if (unprivileged && !root && chmod(tmpdir, 0555) != 0) {
            _exit(3);
        }
        std::string made = make();
        ssize_t written = write(fds[1], made.data(), made.size());
        _exit(written == static_cast<ssize_t>(made.size()) ? 0 : 4);
    }
    close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    child_end end = wait_for_end(pid);
    return end.exit_code == 0 ? got : "(child ended with " + std::to_string(end.exit_code) + ")";
}

// The directory the quiz runs its workload in, as that run finds it, or
// "" when the quiz could not run it.
std::string quiz_directory()
{
    std::optional<std::string> run = run_workload([](int out) {
        char here[4096];
        std::string dir = getcwd(here, sizeof here) != nullptr ? here : "(none)";
        _exit(write(out, dir.data(), dir.size()) == static_cast<ssize_t>(dir.size()) ? 0 : 1);
    });
    return run.value_or("");
}

struct tmpdir_case {
    const char* what;
    const char* value;  // nullptr: unset; a relative value is taken from the work directory
    bool unprivileged;
    const char* under;  // where the directory is made, relative to the work directory when not absolute; "" for none
    const char* said;   // the end of the quiz's message on standard error when it cannot run
};

const tmpdir_case tmpdir_cases[] = {
    {"unset", nullptr, false, "/tmp", ""},
    {"empty", "", false, "/tmp", ""},
    {"relative", "rel", false, "rel", ""},
    {"relative_with_dots", "./rel/../rel/", false, "rel", ""},
    {"missing", "gone/deeper", false, "", ": No such file or directory\n"},
    {"not_a_directory", "file", false, "", ": Not a directory\n"},
    {"unwritable", "locked", true, "", ": Permission denied\n"},
};

// The path under names, made absolute from the work directory dir.
std::string absolute_under(const std::string& dir, const char* under)
{
    return under[0] == '/' ? std::string(under) : dir + "/" + under;
}

// Whether path lies directly in the directory at, both as real paths.
bool lies_in(const std::string& path, const std::string& at)
{
    char* real_at = realpath(at.c_str(), nullptr);
    std::string parent = path.substr(0, path.rfind('/'));
    char* real_parent = realpath(parent.c_str(), nullptr);
    bool in = real_at != nullptr && real_parent != nullptr && std::string(real_at) == real_parent;
    std::free(real_at);
    std::free(real_parent);
    return in;
}

}  // namespace

// The quiz's run and a scratch directory go under TMPDIR when it names a
// directory that may be written, under /tmp when it is unset or empty
// (never at the root of the file system), as an absolute path; where TMPDIR
// cannot hold one, none is made and the quiz says why.
TEST(tmpdir, each_value_gives_a_directory_where_it_says_or_a_reason)
{
    for (const tmpdir_case& c : tmpdir_cases) {
        scoped_work_dir dir;
        ASSERT_EQ(mkdir("rel", 0755), 0);
        ASSERT_EQ(mkdir("locked", 0755), 0);
        write_file("file", "");
        std::string value = c.value == nullptr ? "" : c.value;
        if (c.unprivileged) {
            value.insert(0, dir.path + "/");  // nobody may not even reach the work directory to read a relative one
        }
        const char* tmpdir = c.value == nullptr ? nullptr : value.c_str();

        std::string scratch = in_child(tmpdir, c.unprivileged, [] { return make_scratch_dir("env-test"); });
        std::string quiz = in_child(tmpdir, c.unprivileged, quiz_directory);
        const std::string said = read_file("err");
        if (c.under[0] == '\0') {
            EXPECT_EQ(scratch, "") << c.what;
            EXPECT_EQ(quiz, "") << c.what;
            EXPECT_EQ(said.rfind("vuriz-trace: cannot make the quiz's directory", 0), 0U) << c.what << ": " << said;
            EXPECT_TRUE(said.size() >= std::string(c.said).size() &&
                        said.substr(said.size() - std::string(c.said).size()) == c.said)
                << c.what << ": " << said;
            continue;
        }
        const std::string under = absolute_under(dir.path, c.under);
        EXPECT_EQ(scratch.rfind('/', 0), 0U) << c.what << ": not absolute: " << scratch;
        EXPECT_TRUE(lies_in(scratch, under)) << c.what << ": " << scratch;
        EXPECT_NE(scratch.find("/env-test-"), std::string::npos) << c.what << ": " << scratch;
        EXPECT_TRUE(lies_in(quiz, under)) << c.what << ": " << quiz;
        EXPECT_NE(quiz.find("/vuriz-quiz-"), std::string::npos) << c.what << ": " << quiz;
        EXPECT_NE(access(quiz.c_str(), F_OK), 0) << c.what << ": the quiz's directory was left: " << quiz;
        EXPECT_EQ(said, "") << c.what;
        rmdir(scratch.c_str());
    }
}

// The quiz itself, under each value: the same problem wherever its run
// goes, or status 2 and nothing on standard output.
TEST(tmpdir, the_quiz_gives_the_same_problem_or_status_2)
{
    scoped_work_dir dir;
    ASSERT_EQ(mkdir("rel", 0755), 0);
    ASSERT_EQ(std::system("unset TMPDIR; '" VURIZ_TRACE_BINARY "' --quiz 7 >unset.out"), 0);
    const std::string problem = read_file("unset.out");
    ASSERT_NE(problem, "");
    const std::pair<const char*, int> cases[] = {{"TMPDIR=", 0}, {"TMPDIR=rel", 0}, {"TMPDIR=gone", 2}};
    for (const auto& [assignment, status] : cases) {
        std::string cmd = std::string(assignment) + " '" VURIZ_TRACE_BINARY "' --quiz 7 >out 2>err; echo $? >status";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(read_file("status"), std::to_string(status) + "\n") << assignment;
        EXPECT_EQ(read_file("out"), status == 0 ? problem : "") << assignment;
        EXPECT_EQ(read_file("err").empty(), status == 0) << assignment << ": " << read_file("err");
    }
    EXPECT_EQ(rmdir("rel"), 0) << "the quiz left its directory under a relative TMPDIR";
}
