// The files the programs make, and the ones they are given: the mode and
// owner of each file made, under any umask; and a run refused (its
// directory held by another system, or a careless argument) touches
// neither its picture, its page nor CMD.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support.h"

namespace {

// Runs a shell command line in the working directory under umask mask,
// standard error to err; returns its status.
int run_under_umask(const std::string& mask, const std::string& line)
{
    std::string cmd = "umask " + mask + "; timeout 60 " + line + " >out 2>err; echo $? >status";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "could not run " << cmd;
    }
    return std::atoi(read_file("status").c_str());
}

struct file_made {
    const char* line;  // the command line, run in an empty directory
    const char* file;  // the file it makes
    const char* mask;  // the umask it runs under
    mode_t mode;       // the file's permission bits
};

// CMD is readable by all whatever the umask (the system may run as another
// user) and writable by its owner alone; a picture and a page are made as
// the umask asks, like any file their user writes.
const file_made files_made[] = {
    {"'" VURIZ_SEND "' test1", "CMD", "000", 0644},
    {"'" VURIZ_SEND "' test1", "CMD", "022", 0644},
    {"'" VURIZ_SEND "' test1", "CMD", "077", 0644},
    {"'" VURIZ_SEND "' test1", "CMD", "0777", 0644},
    {"'" VURIZ_TRACE_BINARY "' --svg run.svg", "run.svg", "022", 0644},
    {"'" VURIZ_TRACE_BINARY "' --svg run.svg", "run.svg", "077", 0600},
    {"'" VURIZ_TRACE_BINARY "' --html run.html", "run.html", "002", 0664},
    {"'" VURIZ_TRACE_BINARY "' --html run.html", "run.html", "077", 0600},
};

}  // namespace

TEST(files_made, have_the_mode_their_readers_need_and_the_maker_for_owner)
{
    for (const file_made& f : files_made) {
        scoped_work_dir dir;
        const std::string what = std::string(f.line) + " under umask " + f.mask;
        ASSERT_EQ(run_under_umask(f.mask, f.line), 0) << what << ": " << read_file("err");
        struct stat s = {};
        ASSERT_EQ(stat(f.file, &s), 0) << what;
        EXPECT_EQ(s.st_mode & 07777, f.mode) << what;
        EXPECT_EQ(s.st_uid, geteuid()) << what;
        EXPECT_EQ(s.st_gid, getegid()) << what;
        EXPECT_EQ(std::system("ls | grep -q '^CMD.send'"), 256) << what << ": the sender's own file was left";
    }
}

// A picture or page written over an existing file keeps that file's mode and owner.
TEST(files_made, a_file_written_over_keeps_its_mode)
{
    for (const char* option : {"--svg", "--html"}) {
        scoped_work_dir dir;
        write_file("run.out", "old\n");
        ASSERT_EQ(chmod("run.out", 0640), 0);
        ASSERT_EQ(run_under_umask("077", std::string("'" VURIZ_TRACE_BINARY "' ") + option + " run.out"), 0);
        struct stat s = {};
        ASSERT_EQ(stat("run.out", &s), 0);
        EXPECT_EQ(s.st_mode & 07777, 0640U) << option;
        EXPECT_NE(read_file("run.out"), "old\n") << option;
    }
}

namespace {

// What a look at a file finds: enough to tell that it was opened to be
// written, or removed, or replaced.
struct file_look {
    bool exists = false;
    std::string bytes;
    ino_t inode = 0;
    long long modified_ns = 0;
    long long changed_ns = 0;
};

file_look look_at(const std::string& name)
{
    file_look l;
    struct stat s = {};
    if (stat(name.c_str(), &s) != 0) {
        return l;
    }
    constexpr long long ns_per_s = 1'000'000'000;
    l.exists = true;
    l.bytes = read_file(name);
    l.inode = s.st_ino;
    l.modified_ns = s.st_mtim.tv_sec * ns_per_s + s.st_mtim.tv_nsec;
    l.changed_ns = s.st_ctim.tv_sec * ns_per_s + s.st_ctim.tv_nsec;
    return l;
}

bool operator==(const file_look& a, const file_look& b)
{
    return a.exists == b.exists && a.bytes == b.bytes && a.inode == b.inode && a.modified_ns == b.modified_ns &&
           a.changed_ns == b.changed_ns;
}

struct refused_run {
    const char* line;
    bool held;  // another system holds the directory
    int status;
    const char* err;  // how standard error begins
};

const refused_run refused_runs[] = {
    {"'" VURIZ_BINARY "'", true, 1, "vuriz: another VURIZ system already runs in this directory\n"},
    {"'" VURIZ_TRACE_BINARY "' --svg run.svg", true, 1,
     "vuriz-trace: another VURIZ system already runs in this directory\n"},
    {"'" VURIZ_TRACE_BINARY "' --html run.html", true, 1,
     "vuriz-trace: another VURIZ system already runs in this directory\n"},
    {"'" VURIZ_TRACE_BINARY "' --summary --svg run.svg --html run.html --at 0:test1", true, 1,
     "vuriz-trace: another VURIZ system already runs in this directory\n"},
    {"'" VURIZ_TRACE_BINARY "' --svg run.svg --html run.html --slice 0", false, 2, "vuriz-trace: "},
    {"'" VURIZ_TRACE_BINARY "' --svg run.svg --html CMD", false, 2, "vuriz-trace: --html CMD names the command file"},
    {"'" VURIZ_TRACE_BINARY "' --svg ./CMD", false, 2, "vuriz-trace: --svg ./CMD names the command file"},
};

}  // namespace

// A run refused before it starts leaves its picture, its page and CMD as
// they were, not even opened to be written: each is checked for its bytes,
// its inode and its times.
TEST(refused_run, touches_none_of_the_files_it_was_given)
{
    for (const refused_run& r : refused_runs) {
        scoped_work_dir dir;
        write_file("run.svg", "an older picture\n");
        write_file("run.html", "an older page\n");
        write_file("CMD", "COMMAND test2\n");
        int held = -1;
        if (r.held) {
            held = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        }
        usleep(20000);  // so that a write after this shows in the times, on any clock's step
        const file_look picture = look_at("run.svg");
        const file_look page = look_at("run.html");
        const file_look command = look_at("CMD");
        EXPECT_EQ(run_under_umask("022", r.line), r.status) << r.line;
        EXPECT_EQ(read_file("err").rfind(r.err, 0), 0U) << r.line << ": " << read_file("err");
        EXPECT_EQ(read_file("out"), "") << r.line;
        EXPECT_TRUE(look_at("run.svg") == picture) << r.line << ": the picture was touched";
        EXPECT_TRUE(look_at("run.html") == page) << r.line << ": the page was touched";
        EXPECT_TRUE(look_at("CMD") == command) << r.line << ": CMD was touched";
        if (held >= 0) {
            close(held);
        }
    }
}
