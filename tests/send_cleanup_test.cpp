// vuriz-send's clean-up of the files that senders killed by SIGKILL left
// beside CMD: a name the user chose is never deleted; only a file that is
// provably a sender's, of the sender's exact form and holding its one
// command, whose lock shows its sender gone, is removed. Each case below
// stands beside CMD while a sender runs: names close to the sender's form,
// that form holding what no sender writes, held by a live sender's lock,
// and other kinds of file at that name.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// What stands at a name before the sender runs, and must stand there after it.
enum class object { file, locked_file, directory, symlink, fifo };

struct user_file {
    const char* why;
    std::string name;
    object kind;
    std::string bytes;  // a file's contents, or a symlink's target
};

// The files of the user's: none is a file a sender left.
std::vector<user_file> user_files()
{
    return {
        {"the issue's reproducer: shorter than the form", "CMD.send.notes", object::file, "notes\n"},
        // Names close to the form, each holding a command as a sender
        // writes it (a copy the user keeps): the name alone must save them.
        {"shorter than the form", "CMD.send.test1", object::file, "COMMAND test1\n"},
        {"longer than the form", "CMD.send.notes12", object::file, "COMMAND test1\n"},
        {"much longer", "CMD.send.notes.txt", object::file, "COMMAND test1\n"},
        {"the prefix alone", "CMD.send.", object::file, "COMMAND test1\n"},
        {"a dash where the form has a letter or digit", "CMD.send.no-tes", object::file, "COMMAND test1\n"},
        {"a dot there", "CMD.send.no.tes", object::file, "COMMAND test1\n"},
        {"an underscore there", "CMD.send.no_tes", object::file, "COMMAND test1\n"},
        {"a space there", "CMD.send.no tes", object::file, "COMMAND test1\n"},
        {"non-ASCII bytes of the form's length", "CMD.send.not\xc3\xa9s", object::file, "COMMAND test1\n"},
        {"another case of the prefix", "cmd.send.notes1", object::file, "COMMAND test1\n"},
        {"another prefix", "CMD.sendXnotes1", object::file, "COMMAND test1\n"},
        {"the form inside a longer name", "xCMD.send.notes", object::file, "COMMAND test1\n"},
        {"the exact form holding the user's notes", "CMD.send.notes1", object::file, "notes\n"},
        {"the exact form holding a command and more", "CMD.send.notes2", object::file,
         "COMMAND test1\nCOMMAND test2\n"},
        {"the exact form holding a command without its newline", "CMD.send.notes3", object::file, "COMMAND test1"},
        {"the exact form holding two words", "CMD.send.notes4", object::file, "COMMAND test1 x\n"},
        {"the exact form holding no word", "CMD.send.notes5", object::file, "COMMAND \n"},
        {"the exact form, empty", "CMD.send.empty0", object::file, ""},
        {"the exact form, locked by a live sender", "CMD.send.Live01", object::locked_file, "COMMAND test1\n"},
        {"the exact form, a directory", "CMD.send.dirAB1", object::directory, ""},
        {"the exact form, a symlink to the user's file", "CMD.send.lnkAB1", object::symlink, "target"},
        {"the exact form, a dangling symlink", "CMD.send.lnkAB2", object::symlink, "nowhere"},
        {"the exact form, a FIFO", "CMD.send.fifoA1", object::fifo, ""},
        {"the notes of the command file", "CMD.notes", object::file, "notes\n"},
    };
}

// Makes f in the working directory; returns a descriptor that holds its
// lock for a locked file, else -1.
int make(const user_file& f)
{
    switch (f.kind) {
    case object::file: write_file(f.name, f.bytes); return -1;
    case object::locked_file: {
        write_file(f.name, f.bytes);
        int fd = open(f.name.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(flock(fd, LOCK_EX), 0);
        return fd;
    }
    case object::directory:
        EXPECT_EQ(mkdir(f.name.c_str(), 0755), 0);
        write_file(f.name + "/inside", "kept\n");
        return -1;
    case object::symlink: EXPECT_EQ(symlink(f.bytes.c_str(), f.name.c_str()), 0); return -1;
    case object::fifo: EXPECT_EQ(mkfifo(f.name.c_str(), 0644), 0); return -1;
    }
    return -1;
}

// Whether f stands as made.
void expect_kept(const user_file& f)
{
    struct stat st = {};
    ASSERT_EQ(lstat(f.name.c_str(), &st), 0) << f.why << ": " << f.name << " was deleted";
    switch (f.kind) {
    case object::file:
    case object::locked_file:
        EXPECT_TRUE(S_ISREG(st.st_mode)) << f.why;
        EXPECT_EQ(read_file(f.name), f.bytes) << f.why;
        break;
    case object::directory: EXPECT_EQ(read_file(f.name + "/inside"), "kept\n") << f.why; break;
    case object::symlink: {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << f.why;
        char target[64] = {};
        EXPECT_EQ(readlink(f.name.c_str(), target, sizeof target - 1), static_cast<ssize_t>(f.bytes.size())) << f.why;
        EXPECT_EQ(std::string(target), f.bytes) << f.why;
        break;
    }
    case object::fifo: EXPECT_TRUE(S_ISFIFO(st.st_mode)) << f.why; break;
    }
}

// The names in the working directory that none of names are.
std::vector<std::string> names_besides(const std::vector<std::string>& names)
{
    std::vector<std::string> others;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        std::string n = e.path().filename();
        if (std::find(names.begin(), names.end(), n) == names.end()) {
            others.push_back(n);
        }
    }
    return others;
}

}  // namespace

// A sender killed by SIGKILL while it waits leaves its file; the next
// sender, run among every file of the user's above, removes that file and
// no other, and sends its command.
TEST(send_cleanup, removes_a_dead_senders_file_and_never_a_name_the_user_chose)
{
    scoped_work_dir dir;
    write_file("target", "the user's file\n");
    std::vector<std::string> names = {"CMD", "target"};
    std::vector<int> locks;
    for (const user_file& f : user_files()) {
        locks.push_back(make(f));
        names.push_back(f.name);
    }
    write_file("CMD", "COMMAND test2\n");
    spawned killed = spawn_program(dir.path, {"/bin/sh", "-c", "exec '" VURIZ_SEND "' test1 2>/dev/null"});
    for (int i = 0; i < 500 && names_besides(names).empty(); i++) {
        usleep(10000);
    }
    usleep(50000);
    kill(killed.pid, SIGKILL);
    wait_for_end(killed.pid);
    close(killed.out);
    const std::vector<std::string> left = names_besides(names);
    ASSERT_EQ(left.size(), 1U) << "a sender killed while it waits left no file of its own: nothing to test";
    EXPECT_EQ(read_file(left[0]), "COMMAND test1\n");

    ASSERT_EQ(unlink("CMD"), 0);
    child_result r = run_program(dir.path, {VURIZ_SEND, "test2"}, 10);
    for (int fd : locks) {
        if (fd >= 0) {
            close(fd);
        }
    }
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file("CMD"), "COMMAND test2\n");
    EXPECT_FALSE(file_exists(left[0])) << "the dead sender's " << left[0] << " was left";
    EXPECT_EQ(names_besides(names), std::vector<std::string>()) << "the sender left a file of its own";
    EXPECT_EQ(read_file("target"), "the user's file\n");
    for (const user_file& f : user_files()) {
        expect_kept(f);
    }
}
