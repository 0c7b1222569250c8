// Stop signals at every moment of a multi-step operation, through the
// fault wrappers, never by timing: of vuriz-send's sending, and of the
// shell's poll.
//
// vuriz-send stopped by a signal at every moment of its work: before and
// after each call it makes.
// Whatever the moment, its status and its message say truly how many
// commands are in place, only the command in flight may still be put in
// place after the signal, a signal that finds it waiting keeps that one
// out, and no file of its own is left behind.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs/devuzidevu.h"
#include "tests/support.h"

namespace {

// One moment of a run: its number, "before" or "after", the call, and
// after a link its result.
struct moment {
    long number = 0;
    std::string phase;
    std::string call;
    long result = 0;
};

// The moments of a run, as the driver logged them in file.
std::vector<moment> moments_logged(const std::string& file)
{
    std::vector<moment> moments;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        moment m;
        words >> m.number >> m.phase >> m.call >> m.result;
        moments.push_back(m);
    }
    return moments;
}

// How a run of the sender ended, and what it left.
struct send_outcome {
    int status = -1;
    std::string err;
    std::vector<std::string> in_place;  // the commands taken, in order, then the one in CMD
};

// Runs the sender under faults in the working directory with env and the
// names; says how it ended and which commands it put in place.
send_outcome send_with(const std::string& env, const std::string& names)
{
    std::string cmd = env + " '" VURIZ_SEND_UNDER_FAULTS "' " + names + " 2>err; echo $? >status";
    send_outcome o;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "could not run " << cmd;
        return o;
    }
    o.status = std::atoi(read_file("status").c_str());
    o.err = read_file("err");
    for (int k = 1; file_exists("taken." + std::to_string(k)); k++) {
        o.in_place.push_back(read_file("taken." + std::to_string(k)));
    }
    if (file_exists("CMD")) {
        o.in_place.push_back(read_file("CMD"));
    }
    return o;
}

const char* name_of(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

class every_moment : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Two names, with a shell that takes each command at once ("link") or only
// once the sender waits for it ("wait"); a stop signal at each moment of
// the run, the three in turn.
TEST_P(every_moment, the_status_says_what_is_in_place_and_nothing_is_left)
{
    const std::string take = std::string("VURIZ_FAULT_TAKE=") + GetParam();
    const std::vector<std::string> names = {"COMMAND test1\n", "COMMAND test2\n"};
    std::vector<moment> moments;
    {
        scoped_work_dir dir;
        send_outcome clean = send_with(take + " VURIZ_FAULT_LOG=log", "test1 test2");
        ASSERT_EQ(clean.status, 0) << clean.err;
        ASSERT_EQ(clean.in_place, names);
        moments = moments_logged("log");
    }
    ASSERT_GT(moments.size(), 10U);
    bool waited = false;
    int linked = 0;        // commands linked into place up to and with the moment
    bool refused = false;  // a link was refused, and the wait that follows it has not ended
    for (const moment& m : moments) {
        waited = waited || m.call == "ppoll";
        if (m.phase == "after" && m.call == "link") {
            linked += m.result == 0 ? 1 : 0;
            refused = m.result != 0;
        }
        const int sig = std::vector<int>{SIGINT, SIGTERM, SIGHUP}[static_cast<std::size_t>(m.number % 3)];
        const std::string at = std::to_string(m.number) + " " + m.phase + " " + m.call;
        scoped_work_dir dir;
        send_outcome o = send_with(take + " VURIZ_FAULT_SIGNAL=" + std::to_string(m.number) + ":" + std::to_string(sig),
                                   "test1 test2");
        const std::size_t sent = o.in_place.size();
        ASSERT_LE(sent, names.size()) << at;
        EXPECT_EQ(o.in_place, std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(sent))) << at;
        if (sent == names.size()) {
            EXPECT_EQ(o.status, 0) << at;
            EXPECT_EQ(o.err, "") << at;
        } else {
            EXPECT_EQ(o.status, 128 + sig) << at;
            EXPECT_EQ(o.err, std::string("vuriz-send: stopped by ") + name_of(sig) + ": " + std::to_string(sent) +
                                 " of 2 commands sent\n")
                << at;
        }
        // Only the command in flight may still go into place; one the
        // signal finds waiting never does.
        EXPECT_GE(sent, static_cast<std::size_t>(linked)) << at;
        EXPECT_LE(sent, static_cast<std::size_t>(linked) + 1) << at << ": a name sent after the signal";
        if (refused) {
            EXPECT_EQ(sent, static_cast<std::size_t>(linked)) << at << ": sent after a signal that came by its wait";
        }
        refused = refused && !(m.phase == "after" && m.call == "ppoll");
        EXPECT_EQ(std::system("ls | grep -q '^CMD.send'"), 256) << at << ": its own file was left behind";
    }
    EXPECT_EQ(waited, std::string(GetParam()) == "wait");
}

INSTANTIATE_TEST_SUITE_P(send, every_moment, ::testing::Values("link", "wait"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------
// The shell's poll stopped at every moment: a stop signal raised before or
// after each call of the first poll that finds a command (and on into the
// next), through the fault wrappers. The run ends by the signal with every
// line it printed whole, and the command is either carried out whole (said
// and CMD deleted) or not at all.

namespace {

long poll_moment = 0;         // moments counted since the first look at CMD
long poll_signal_moment = 0;  // the moment to raise SIGTERM at
bool poll_counting = false;

void count_poll_moment()
{
    if (poll_counting && ++poll_moment == poll_signal_moment) {
        raise(SIGTERM);
    }
}

void count_poll_moment_after(const char* /*call*/, long /*result*/) { count_poll_moment(); }

}  // namespace

TEST_F(system_test, a_poll_stopped_at_any_moment_carries_out_its_command_whole_or_not_at_all)
{
    constexpr long moments = 40;  // the first poll's calls, before and after each, and past its end
    for (long at = 1; at <= moments; at++) {
        scoped_work_dir dir;
        write_file("CMD", "COMMAND test1\n");
        child_result r = run_in_child(
            [at] {
                poll_moment = 0;
                poll_signal_moment = at;
                fault::on_stat = [](const char* path) { poll_counting = poll_counting || std::string(path) == "CMD"; };
                fault::before_call = [](const char* /*call*/) { count_poll_moment(); };
                fault::after_call = count_poll_moment_after;
                vuriz_main();
            },
            false);
        EXPECT_EQ(r.signal, SIGTERM) << "moment " << at;
        EXPECT_TRUE(r.out.empty() || r.out.back() == '\n') << "moment " << at << ": a line cut short";
        const bool said = r.out.find("Command is test1\n") != std::string::npos;
        EXPECT_EQ(said, !file_exists("CMD")) << "moment " << at << (said ? ": said, not deleted" : ": deleted, unsaid");
        EXPECT_EQ(r.out.find("runtime err"), std::string::npos) << "moment " << at;
    }
}
