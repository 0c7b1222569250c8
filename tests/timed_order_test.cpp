// Commands given with --at in any order: taken in tick order, and those
// given for one tick in the order given, however many there are.
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// The words of the commands the shell took in a run, in the order taken.
std::vector<std::string> words_taken(const std::string& out)
{
    std::vector<std::string> words;
    const std::string said = "Command is ";
    for (std::size_t at = 0; (at = out.find(said, at)) != std::string::npos; at++) {
        if (at == 0 || out[at - 1] == '\n') {
            std::size_t end = out.find('\n', at);
            words.push_back(out.substr(at + said.size(), end - at - said.size()));
        }
    }
    return words;
}

struct timed_case {
    const char* name;
    std::vector<std::pair<int, std::string>> given;  // tick and word, in the order given
    std::vector<std::string> taken;
};

// Forty commands over four ticks, given round the ticks from the latest
// down, so that each tick's ten are far apart among the rest.
timed_case forty_in_turn()
{
    timed_case c{"forty_over_four_ticks_in_turn", {}, {}};
    const int ticks[] = {130, 120, 110, 100};
    for (int i = 0; i < 40; i++) {
        c.given.emplace_back(ticks[i % 4], "w" + std::to_string(i));
    }
    for (int group = 3; group >= 0; group--) {
        for (int i = group; i < 40; i += 4) {
            c.taken.push_back("w" + std::to_string(i));
        }
    }
    return c;
}

}  // namespace

// Words that name no program, so that the run is the default one and only
// the order of the commands shows.
TEST(timed_commands, are_taken_in_tick_order_and_as_given_within_a_tick)
{
    const timed_case cases[] = {
        {"two_for_one_tick", {{100, "b"}, {100, "a"}}, {"b", "a"}},
        {"descending", {{300, "z"}, {200, "y"}, {100, "x"}}, {"x", "y", "z"}},
        {"mixed",
         {{300, "p"}, {200, "q"}, {300, "r"}, {200, "s"}, {100, "t"}, {300, "u"}},
         {"t", "q", "s", "p", "r", "u"}},
        {"an_earlier_one_after_two_of_one_tick", {{150, "c"}, {150, "b"}, {50, "a"}}, {"a", "c", "b"}},
        {"more_for_one_tick_than_it_has_polls",
         {{100, "f"}, {100, "e"}, {100, "d"}, {100, "c"}, {100, "b"}, {100, "a"}, {100, "g"}},
         {"f", "e", "d", "c", "b", "a", "g"}},
        forty_in_turn(),
    };
    for (const timed_case& c : cases) {
        scoped_work_dir dir;
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY, "--no-polls"};
        for (const auto& [tick, word] : c.given) {
            argv.emplace_back("--at");
            argv.push_back(std::to_string(tick) + ":" + word);
        }
        child_result r = run_program(dir.path, argv);
        EXPECT_EQ(r.exit_code, 0) << c.name;
        EXPECT_EQ(words_taken(r.out), c.taken) << c.name;
    }
}
