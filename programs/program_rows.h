// The built-in programs, one row each: the one place a program is made.
// The kernel's program table (kernel/vuriz_exec.h), the dispatcher's
// counted printers, the start-up, the colours of the timeline picture and
// of the page, the usage texts, the lab page's list of programs and the
// model of the tests (through vuriz_schedule_driver --tables) all read
// these rows.
//
// A program's body is laid out over resume points numbered on from its
// entry, the rows one after another: init and the shell have two points
// each, written out in the dispatcher; a counted printer has its entry
// steps, then its reset, print, sleep and next points (counted_point).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

// The resume points of init and the shell, whose bodies the dispatcher
// writes out. The points of the counted printers follow from their rows
// (counted_point); their names are below the table.
enum resume_point : std::int32_t {
    init_loop = 0,   // init's entry: step point 1
    init_idle = 1,   // idle(), then back to the loop
    kivsh_loop = 2,  // the shell's entry: step point 3
    kivsh_poll = 3,  // check_command(), then back to the loop
};

// Program variables, one per program, shared by all its processes. The
// dispatcher sets them back to 0 with the rest of its state.
inline std::int32_t USER2_i = 0;  // test1's loop counter
inline std::int32_t USER3_i = 0;  // test2's loop counter

// A counted printer's body: from its entry, entry_steps step points; then
// counter = 0 and the loop test; the print of format with the counter, a
// step point, a sleep point with a request of sleep_ticks, counter += 1 and
// the loop test again, which ends the process once the counter has reached
// lines. A program that is no counted printer has lines 0.
struct counted_printer {
    std::int32_t entry_steps = 0;     // step points from the entry to the reset
    const char* format = nullptr;     // the line printed, its one %d the counter
    std::int32_t lines = 0;           // lines printed before it ends
    std::int32_t sleep_ticks = 0;     // the sleep request after each line
    const char* counter_name = "";    // the counter's name, as the trace's counter lines give it
    std::int32_t* counter = nullptr;  // the counter, shared by all the program's processes
};

// A program's colours, as "#rrggbb": a pale one for its bars in the
// timeline picture, and one for its bars on the page, at 3:1 or more
// against the page's white and its lanes' #eceff1.
struct program_colours {
    const char* picture;
    const char* page;
};

// Whether the start-up starts a process of a program, or only a command does.
enum started_by : bool { by_command = false, at_start_up = true };

// A program: its row of the kernel's program table, whether it only waits
// for commands (a system left with such programs alone sleeps on "CMD"
// instead of polling at full speed), whether the start-up starts it, its
// colours and, for a counted printer, its body.
struct program_row {
    const char* file;         // file name, as "test1.c": what sys_exec looks up
    const char* name;         // command name, as "test1": what a command names
    std::int32_t entry;       // entry resume point
    bool waits_only;          // it does nothing until "CMD" changes
    started_by start;         // at_start_up: the start-up starts one process of it, in the rows' order
    program_colours colours;  // its bars in the timeline picture and on the page
    counted_printer printer;  // its body, if it is a counted printer
};

// The programs, in the order of the program table and of the start-up:
// init first (row 0, the static init_task), then the shell, then the rest.
// A row's entry is the first resume point after the body of the row before.
// The rows are laid out as a table, a program a row, its body under it.
// clang-format off
inline constexpr program_row program_table[] = {
    // file     name     entry       waits  start        colours: picture, page
    //  counted printer: entry steps, format, lines, sleep ticks, counter
    {"init.c",  "init",  init_loop,  true,  at_start_up, {"#bdbdbd", "#616161"}, {}},
    {"ravov.c", "ravov", kivsh_loop, true,  at_start_up, {"#9fa8da", "#1565c0"}, {}},
    {"test1.c", "test1", 4,          false, at_start_up, {"#ffcc80", "#d84315"},
     {2, "This is 1111111 %d\n", 200, 10, "USER2_i", &USER2_i}},
    {"test2.c", "test2", 10,         false, at_start_up, {"#a5d6a7", "#2e7d32"},
     {1, ">>>>>> 2222 %d\n", 200, 50, "USER3_i", &USER3_i}},
};
// clang-format on

// The program table's rows: one per built-in program.
inline constexpr std::size_t program_rows = std::size(program_table);

// Whether a row is a counted printer.
constexpr bool is_counted_printer(const program_row& row) { return row.printer.lines > 0; }

// The resume points of a row's body: two for init and the shell, and for a
// counted printer its entry steps and its reset, print, sleep and next.
constexpr std::int32_t body_points(const program_row& row)
{
    return is_counted_printer(row) ? row.printer.entry_steps + 4 : 2;
}

// The places of a counted printer's body after its entry steps, counted
// from its reset point.
enum counted_place : std::int32_t { reset_place = 0, print_place = 1, sleep_place = 2, next_place = 3 };

// The resume point of a place in a counted printer's body.
constexpr resume_point counted_point(const program_row& row, counted_place place)
{
    return static_cast<resume_point>(row.entry + row.printer.entry_steps + place);
}

// Whether a counted printer's format prints one line with its counter:
// one %d, no other conversion, and the newline at the end.
constexpr bool prints_one_counter(const char* format)
{
    std::int32_t counters = 0;
    std::size_t length = 0;
    for (; format[length] != '\0'; length++) {
        if (format[length] == '%') {
            if (format[length + 1] != 'd') {
                return false;
            }
            counters += 1;
        }
    }
    return counters == 1 && length > 0 && format[length - 1] == '\n';
}

// Whether the rows lie one after another from resume point 0, init and the
// shell first, and every counted printer names its counter and prints it.
// (Its counter's address is no constant under the sanitizers: the name
// stands for it here.)
constexpr bool rows_are_laid_out()
{
    std::int32_t next = 0;
    for (const program_row& row : program_table) {
        if (row.entry != next) {
            return false;
        }
        if (is_counted_printer(row) &&
            (row.printer.counter_name[0] == '\0' || !prints_one_counter(row.printer.format))) {
            return false;
        }
        next += body_points(row);
    }
    return program_table[0].entry == init_loop && program_table[1].entry == kivsh_loop &&
           program_table[0].start == at_start_up && !is_counted_printer(program_table[0]) &&
           !is_counted_printer(program_table[1]);
}
static_assert(rows_are_laid_out(), "each row's entry follows the body of the row before");

// The resume points of all the bodies: 0 to resume_points - 1.
inline constexpr std::int32_t resume_points = [] {
    std::int32_t points = 0;
    for (const program_row& row : program_table) {
        points += body_points(row);
    }
    return points;
}();

// The processes the start-up starts, pids 0 to start_up_processes - 1: the
// first pid a command can start is start_up_processes.
inline constexpr std::int32_t start_up_processes = [] {
    std::int32_t started = 0;
    for (const program_row& row : program_table) {
        started += row.start == at_start_up ? 1 : 0;
    }
    return started;
}();

// Whether a command name is a counted printer's, as test1 and test2 are.
constexpr bool is_counted_printer_name(std::string_view name)
{
    for (const program_row& row : program_table) {
        if (name == row.name) {
            return is_counted_printer(row);
        }
    }
    return false;
}

// The names of the test programs' points, as their rows lay them out.
inline constexpr resume_point test1_entry = resume_point{program_table[2].entry};  // step point 5
inline constexpr resume_point test1_start = resume_point{test1_entry + 1};         // step point 6
inline constexpr resume_point test1_reset =
    counted_point(program_table[2], reset_place);  // USER2_i = 0, then the loop test
inline constexpr resume_point test1_print =
    counted_point(program_table[2], print_place);  // print the counter, then step point 8
inline constexpr resume_point test1_sleep = counted_point(program_table[2], sleep_place);  // sleep point 9
inline constexpr resume_point test1_next =
    counted_point(program_table[2], next_place);                                   // USER2_i += 1, then the loop test
inline constexpr resume_point test2_entry = resume_point{program_table[3].entry};  // step point 11
inline constexpr resume_point test2_reset =
    counted_point(program_table[3], reset_place);  // USER3_i = 0, then the loop test
inline constexpr resume_point test2_print =
    counted_point(program_table[3], print_place);  // print the counter, then step point 13
inline constexpr resume_point test2_sleep = counted_point(program_table[3], sleep_place);  // sleep point 14
inline constexpr resume_point test2_next =
    counted_point(program_table[3], next_place);  // USER3_i += 1, then the loop test

// The command names of the programs, in the rows' order, as a list for a
// usage text: "init, ravov, test1 or test2" with last_joint " or ", and
// the shell's name (row 1) after shell_words if given ("the shell ravov").
inline std::string program_names(std::string_view last_joint, std::string_view shell_words = "")
{
    std::string names;
    for (std::size_t i = 0; i < program_rows; i++) {
        names += i == 0 ? "" : i + 1 == program_rows ? std::string(last_joint) : std::string(", ");
        names += i == 1 ? std::string(shell_words) : std::string();
        names += program_table[i].name;
    }
    return names;
}
