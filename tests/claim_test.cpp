// The poll's take of a command (its claim): whatever object stands at any
// name the take uses, it is never replaced, followed or deleted, the
// command is taken once, and a failure names the file at fault.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "programs/devuzidevu.h"
#include "programs/vuriz_command.h"
#include "tests/support.h"

namespace {

using claim = system_test;

// The kinds of object a user may have at a name.
enum class object_kind { regular_file, symlink_to_a_file, dangling_symlink, hard_link_of_cmd, fifo, directory };

struct kind_row {
    object_kind kind;
    const char* name;
};

constexpr kind_row kind_rows[] = {
    {object_kind::regular_file, "regular_file"},
    {object_kind::symlink_to_a_file, "symlink_to_a_file"},
    {object_kind::dangling_symlink, "dangling"},
    {object_kind::hard_link_of_cmd, "hard_link_of_cmd"},
    {object_kind::fifo, "fifo"},
    {object_kind::directory, "directory"},
};

// What a user's object was, so that it can be found unchanged: its type,
// identity, link count seen from the outside, and its bytes or target.
struct object_seen {
    bool there = false;
    mode_t type = 0;
    ino_t inode = 0;
    std::string contents;
};

object_seen look_at(const std::string& name)
{
    object_seen seen;
    struct stat s = {};
    if (lstat(name.c_str(), &s) != 0) {
        return seen;
    }
    seen.there = true;
    seen.type = s.st_mode & S_IFMT;
    seen.inode = s.st_ino;
    if (S_ISLNK(s.st_mode)) {
        seen.contents = std::filesystem::read_symlink(name).string();
    } else if (S_ISREG(s.st_mode)) {
        seen.contents = read_file(name);
    }
    return seen;
}

// Puts an object of the kind at name; "CMD" must already be a file for a
// hard link of it. The user's own file "notes" is what symlinks point at.
void make_object(object_kind kind, const std::string& name)
{
    switch (kind) {
    case object_kind::regular_file: write_file(name, "the user's own words\n"); break;
    case object_kind::symlink_to_a_file:
        write_file("notes", "the user's notes\n");
        ASSERT_EQ(symlink("notes", name.c_str()), 0);
        break;
    case object_kind::dangling_symlink: ASSERT_EQ(symlink("nowhere", name.c_str()), 0); break;
    case object_kind::hard_link_of_cmd: ASSERT_EQ(link("CMD", name.c_str()), 0); break;
    case object_kind::fifo: ASSERT_EQ(mkfifo(name.c_str(), 0644), 0); break;
    case object_kind::directory: ASSERT_EQ(mkdir(name.c_str(), 0755), 0); break;
    }
}

// The names in the working directory that begin with prefix.
std::vector<std::string> names_beginning(std::string_view prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) {
            names.push_back(name);
        }
    }
    return names;
}

bool starts_with_claim_prefix(const char* path) { return std::string_view(path).starts_with("CMD.taken."); }

// Where a user's object stands when the take runs.
enum class where { old_fixed_name, first_name_drawn };

// One poll of a CMD that names test2, with the object at the name, by a
// rename that never replaces (or, on a file system without one, through
// the name made first); then checks the command was taken once, the
// object is as it was, and the take left none of its own names behind.
void take_beside(object_kind kind, where at, bool rename_always_replaces)
{
    scoped_work_dir dir;
    reset_system();
    start_up();
    switch_to(&task_with_pid(1));
    write_file("CMD", "COMMAND test2\n");
    std::string placed;  // the name the object was put at
    object_seen before;
    if (at == where::old_fixed_name) {
        placed = "CMD.taken";
        make_object(kind, placed);
        before = look_at(placed);
    }
    // The first name the take draws gets the object, just before the take
    // tries it: at the rename's new name, or at the file the fallback makes.
    auto put_at_first_name = [&](const char* path) {
        if (placed.empty() && starts_with_claim_prefix(path)) {
            placed = path;
            make_object(kind, placed);
            before = look_at(placed);
        }
    };
    fault::rename_always_replaces = rename_always_replaces;
    if (at == where::first_name_drawn) {
        fault::on_rename_to = put_at_first_name;
        fault::on_open = put_at_first_name;
    }
    std::string out = capture_stdout(check_command);
    fault::on_rename_to = nullptr;
    fault::on_open = nullptr;
    EXPECT_EQ(out, "Command is test2\n");
    ASSERT_FALSE(placed.empty()) << "the take never tried a name of its own";
    object_seen after = look_at(placed);
    EXPECT_TRUE(after.there) << placed << " was removed";
    EXPECT_EQ(after.type, before.type) << placed << " was replaced";
    EXPECT_EQ(after.inode, before.inode) << placed << " was replaced";
    EXPECT_EQ(after.contents, before.contents) << placed << " was changed";
    if (kind == object_kind::symlink_to_a_file) {
        EXPECT_EQ(read_file("notes"), "the user's notes\n") << "the file behind the symlink was touched";
    }
    EXPECT_FALSE(file_exists("CMD"));
    std::vector<std::string> left = names_beginning("CMD.taken.");
    std::erase(left, placed);
    EXPECT_TRUE(left.empty()) << "the take left " << left.front();
    // The command is taken once, whatever links to its file remain.
    EXPECT_EQ(capture_stdout(check_command), "");
    EXPECT_EQ(std::string(task_with_pid(4).file), "test2.c");
    EXPECT_EQ(find_task(5), nullptr) << "the command was carried out twice";
    fault::clear();
}

}  // namespace

// Every kind of object at the name the take once used, and at the first
// name it draws of its own, with a rename that never replaces and with the
// fallback of a file system that has none.
TEST_F(claim, no_object_at_any_name_of_the_take_is_touched_and_the_command_is_taken_once)
{
    for (bool always_replaces : {false, true}) {
        for (where at : {where::old_fixed_name, where::first_name_drawn}) {
            for (const kind_row& row : kind_rows) {
                SCOPED_TRACE(std::string(row.name) +
                             (at == where::old_fixed_name ? " at CMD.taken" : " at the name drawn") +
                             (always_replaces ? ", rename always replaces" : ""));
                take_beside(row.kind, at, always_replaces);
            }
        }
    }
}

// CMD itself a symlink: the take removes the link, never the file it
// points at, whatever that file is called, and takes the command once.
TEST_F(claim, a_symlinked_cmd_loses_the_link_never_its_target)
{
    for (const char* target : {"CMD.taken", "notes"}) {
        SCOPED_TRACE(target);
        scoped_work_dir dir;
        reset_system();
        start_up();
        switch_to(&task_with_pid(1));
        write_file(target, "COMMAND test2\n");
        ASSERT_EQ(symlink(target, "CMD"), 0);
        EXPECT_EQ(capture_stdout(check_command), "Command is test2\n");
        EXPECT_FALSE(file_exists("CMD"));
        EXPECT_EQ(read_file(target), "COMMAND test2\n");
        EXPECT_EQ(capture_stdout(check_command), "");
        EXPECT_EQ(find_task(5), nullptr);
        EXPECT_TRUE(names_beginning("CMD.taken.").empty());
    }
}

// A take whose every step fails in turn: each failure is said naming the
// file at fault, or the command is put back for the next poll; the take
// never deletes the file it could not read, nor leaves a name of its own.
TEST_F(claim, a_failure_at_each_step_of_the_take_names_the_file_at_fault)
{
    struct step_case {
        const char* name;
        std::function<void()> fault;
        std::string out;
        bool cmd_left;
        bool started;
    };
    const step_case cases[] = {
        {"the rename is refused", [] { fault::fail_unlink = true; },
         "Command is test2\nruntime err: CMD could not be deleted: Operation not permitted\n", true, false},
        {"the fallback cannot make its name",
         [] {
             fault::rename_always_replaces = true;
             fault::on_open = [](const char* path) { fault::fail_open = starts_with_claim_prefix(path); };
         },
         "Command is test2\nruntime err: CMD could not be deleted: Permission denied\n", true, false},
        {"every name drawn is in use",
         [] {
             fault::on_rename_to = [](const char* to) {
                 if (starts_with_claim_prefix(to)) {
                     write_file(to, "in use\n");
                 }
             };
         },
         "Command is test2\nruntime err: CMD could not be taken: every name CMD.taken.XXXXXX tried was in use\n", true,
         false},
        {"the name of its own cannot be deleted",
         [] {
             fault::after_rename = [](const char* from) {
                 if (std::string_view(from) == "CMD") {
                     fault::fail_unlink = true;
                 }
             };
         },
         "Command is test2\nruntime err: CMD.taken.XXXXXX could not be deleted: Operation not permitted\n", false,
         true},
        {"CMD is gone at the rename",
         [] {
             fault::on_rename = [](const char* from) {
                 if (std::string_view(from) == "CMD") {
                     unlink("CMD");
                 }
             };
         },
         "Command is test2\n", false, true},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        scoped_work_dir dir;
        reset_system();
        start_up();
        switch_to(&task_with_pid(1));
        write_file("CMD", "COMMAND test2\n");
        c.fault();
        std::string out = capture_stdout(check_command);
        fault::clear();
        std::vector<std::string> left = names_beginning("CMD.taken.");
        if (std::string_view(c.name) == "the name of its own cannot be deleted" && left.size() == 1) {
            out.replace(out.find(left.front()), left.front().size(), "CMD.taken.XXXXXX");  // the name drawn
            EXPECT_EQ(read_file(left.front()), "COMMAND test2\n");
            EXPECT_EQ(unlink(left.front().c_str()), 0);
            left.clear();
        }
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(file_exists("CMD"), c.cmd_left);
        if (c.cmd_left) {
            EXPECT_EQ(read_file("CMD"), "COMMAND test2\n");
        }
        EXPECT_EQ(find_task(4) != nullptr, c.started);
        if (std::string_view(c.name) == "every name drawn is in use") {
            EXPECT_EQ(left.size(), 100U);  // the user's files, all kept
        } else {
            EXPECT_TRUE(left.empty()) << left.front();
        }
    }
}
