// vuriz-send's clean-up of the files of senders that are gone removes only
// a file a sender is proved to have made; every file of a name close to
// that form, or of that form but not as a sender writes it, is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support.h"

namespace {

struct kept_case {
    const char* name;
    const char* bytes;  // nullptr: not a regular file (made by make)
    mode_t mode;
};

}  // namespace

TEST(send_close_names, only_a_file_a_sender_made_is_removed)
{
    scoped_work_dir dir;
    const kept_case kept[] = {
        {"CMD.send.notes", "my notes\n", 0644},         // five characters
        {"CMD.send.notes1", "my notes\n", 0644},        // six, but notes
        {"CMD.send.notes12", "COMMAND test1\n", 0644},  // seven
        {"CMD.send.abc-ef", "COMMAND test1\n", 0644},   // a character mkstemp never writes
        {"CMD.send.abc ef", "COMMAND test1\n", 0644},   // a blank
        {"cmd.send.abcdef", "COMMAND test1\n", 0644},   // another prefix
        {"CMD.sendXabcdef", "COMMAND test1\n", 0644},   // no dot
        {"CMD.send.abcdeA", "COMMAND test1", 0644},     // no line end
        {"CMD.send.abcdeB", "COMMAND test1 test2\n", 0644},
        {"CMD.send.abcdeC", "COMMAND test1\n", 0600},  // not the mode a sender gives it
        {"CMD.send.abcdeD", "COMMAND test1\n\n", 0644},
        {"CMD.send.abcdeE", "command test1\n", 0644},
        {"CMD.send.abcdeF", "COMMAND \n", 0644},
        {"CMD.send.abcdeG", "COMMAND\ttest1\n", 0644},
        {"CMD.send.abcdeH", " COMMAND test1\n", 0644},
    };
    for (const kept_case& k : kept) {
        write_file(k.name, k.bytes);
        ASSERT_EQ(chmod(k.name, k.mode), 0);
    }
    write_file("notes", "COMMAND test1\n");
    ASSERT_EQ(chmod("notes", 0644), 0);
    ASSERT_EQ(symlink("notes", "CMD.send.abcdeI"), 0);  // a symlink to a file a sender might have written
    ASSERT_EQ(mkfifo("CMD.send.abcdeJ", 0644), 0);
    ASSERT_EQ(mkdir("CMD.send.abcdeK", 0755), 0);
    // What a sender killed by SIGKILL leaves: removed.
    write_file("CMD.send.Zz09ab", "COMMAND test1\n");
    ASSERT_EQ(chmod("CMD.send.Zz09ab", 0644), 0);

    child_result r = run_program(dir.path, {VURIZ_SEND, "test2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file("CMD"), "COMMAND test2\n");
    EXPECT_FALSE(file_exists("CMD.send.Zz09ab")) << "the file of a sender gone is left";
    for (const kept_case& k : kept) {
        EXPECT_EQ(read_file(k.name), k.bytes) << k.name << " was removed or changed";
    }
    EXPECT_EQ(read_file("notes"), "COMMAND test1\n");
    for (const char* other : {"CMD.send.abcdeI", "CMD.send.abcdeJ", "CMD.send.abcdeK"}) {
        EXPECT_TRUE(file_exists(other)) << other << " was removed";
    }
}
