// A directory shared with another system, and a CMD changed where no
// event or time shows it: one system takes the directory's commands, and
// a change is taken within the wait's bound.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support.h"

namespace {

// Reads lines from fd until they hold marker; returns whether they did
// before a line took longer than timeout_ms to come.
bool read_until_seen(int fd, const std::string& marker, int timeout_ms)
{
    std::string got;
    for (std::string line; got.find(marker) == std::string::npos; got += line) {
        if ((line = read_lines(fd, 1, timeout_ms)).empty()) {
            return false;
        }
    }
    return true;
}

// A system that finds another already running in its directory refuses to
// start: one line on standard error, status 1, nothing printed, no file
// left; the first one still takes the directory's commands, and once it
// has ended a new system starts there as ever.
TEST(two_systems, the_second_in_one_directory_refuses_to_start)
{
    const struct {
        const char* first;
        const char* second;
        const char* said;
    } cases[] = {
        {VURIZ_BINARY, VURIZ_BINARY, "vuriz: another VURIZ system already runs in this directory\n"},
        {VURIZ_BINARY, VURIZ_TRACE_BINARY, "vuriz-trace: another VURIZ system already runs in this directory\n"},
        {VURIZ_TRACE_BINARY, VURIZ_BINARY, "vuriz: another VURIZ system already runs in this directory\n"},
    };
    for (const auto& c : cases) {
        scoped_work_dir dir;
        write_file("CMD", "COMMAND ravov\n");
        spawned first = spawn_program(dir.path, {c.first});
        ASSERT_TRUE(read_until_seen(first.out, test2_lines(199, 199), 20000)) << c.first << " never came to wait";

        std::string run_second = std::string("timeout 10 '") + c.second + "' >out 2>err; echo $? >status";
        ASSERT_EQ(std::system(run_second.c_str()), 0);
        EXPECT_EQ(read_file("status"), "1\n") << c.second;
        EXPECT_EQ(read_file("out").size(), 0U) << c.second << " ran";
        EXPECT_EQ(read_file("err"), c.said);
        EXPECT_EQ(std::system("ls -A | grep -qv '^out$\\|^err$\\|^status$'"), 256) << "a file was left behind";

        write_file("CMD.new", "COMMAND test1\n");
        ASSERT_EQ(rename("CMD.new", "CMD"), 0);
        EXPECT_TRUE(read_until_seen(first.out, "Command is test1\n", 5000)) << c.first << " took no command";
        stop_spawned(first, SIGTERM);

        unlink("CMD");
        child_result alone = run_binary(dir.path);
        EXPECT_EQ(alone.exit_code, 0) << "no system may start after the first has ended";
        EXPECT_TRUE(alone.out == default_transcript()) << "a system alone in the directory ran as it should not";
    }
}

// A CMD changed through a shared mapping keeps its times and makes no
// event: the waiting system, which knew it as no command, takes the
// command it now holds within its wait's bound of a second (and a margin).
TEST(command_file_changed_in_place, is_taken_within_the_wait_bound)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned system = spawn_binary(dir.path);
    ASSERT_EQ(read_lines(system.out, 401, 20000), transcript_with_a_second_shell());

    write_file("CMD.new", "COMMANX test1\n");
    int fd = open("CMD.new", O_RDWR);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* bytes = static_cast<char*>(mapped);
    bytes[0] = 'C';  // the first write through the mapping may stamp the file: done before the system reads it
    ASSERT_EQ(rename("CMD.new", "CMD"), 0);
    usleep(2500000);  // the system reads it, and reads it again once its times are settled
    ASSERT_EQ(read_lines(system.out, 1, 0), "") << "a file that is no command was taken";

    bytes[6] = 'D';
    std::string taken = read_lines(system.out, 1, 2500);
    munmap(mapped, 4096);
    close(fd);
    EXPECT_EQ(taken, "Command is test1\n");
    stop_spawned(system, SIGTERM);
}

}  // namespace
