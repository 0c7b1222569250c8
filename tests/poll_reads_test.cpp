// The poll's long reads, counted through the fault wrappers rather than
// timed: how often a long-read file is read again (its memory answers for
// twenty times as long as its read took, and at least the wait's second),
// and how far a skip of blanks reads on after a stop signal.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programs/devuzidevu.h"
#include "programs/vuriz_command.h"
#include "tests/support.h"

namespace {

constexpr long long ms = 1'000'000;  // in ns
constexpr std::size_t mib = std::size_t{1} << 20;

struct trust_case {
    long long read_ms;     // how long the read of the file takes
    long long trusted_ms;  // how long its memory answers for it
};

class long_read : public system_test, public ::testing::WithParamInterface<trust_case> {};

}  // namespace

// A file of a MiB of blanks that is no command, polled without pause on a
// clock that moves only as the reads take time and as the test moves it
// between polls: it is read again as soon as its memory lapses, and not
// before, so that each read is followed by a twentieth of the time.
TEST_P(long_read, is_read_again_once_its_memory_lapses)
{
    const trust_case c = GetParam();
    const long long between_polls_ms = std::max(1LL, c.trusted_ms / 200);
    scoped_work_dir dir;
    start_up();
    switch_to(&task_with_pid(1));
    write_file("CMD", std::string(mib, ' ') + "COMMANDS x\n");
    usleep(50000);  // the file's change time older than the clock's, so that it may be remembered
    fault::counted_streams = true;
    fault::clock_set = true;
    fault::clock_ns = 1000000 * ms;
    fault::read_ns_per_mib = c.read_ms * ms;
    std::vector<long long> reads_at;  // the clock, in ms, when each read began
    std::string out = capture_stdout([&] {
        while (reads_at.size() < 12) {
            long long bytes_before = fault::stream_bytes_read;
            long long now = fault::clock_ns / ms;
            check_command();
            if (fault::stream_bytes_read - bytes_before >= static_cast<long long>(mib)) {
                reads_at.push_back(now);
            }
            fault::clock_ns += between_polls_ms * ms;
        }
    });
    EXPECT_EQ(out, "");
    for (std::size_t i = 1; i < reads_at.size(); i++) {
        long long apart = reads_at[i] - reads_at[i - 1];
        EXPECT_GE(apart, c.trusted_ms) << "read " << i << " came too soon";
        EXPECT_LE(apart, c.trusted_ms + between_polls_ms + 1) << "read " << i << " came too late";
    }
}

// A read of a file of blanks under 50 ms is trusted for the wait's bound, a
// second; a longer one twenty times as long as it took (hundreds of
// megabytes take seconds).
INSTANTIATE_TEST_SUITE_P(command_file, long_read,
                         ::testing::Values(trust_case{1, 1000}, trust_case{50, 1000}, trust_case{80, 1600},
                                           trust_case{500, 10000}, trust_case{4000, 80000}),
                         [](const auto& info) { return "read_of_" + std::to_string(info.param.read_ms) + "_ms"; });

namespace {

// What the child's reads of CMD came to, kept where the parent sees it.
struct skip_count {
    long long read = 0;        // bytes read through CMD's stream so far
    long long signalled = -1;  // bytes read when the signal was raised
};

class skip_stopped : public system_test, public ::testing::WithParamInterface<long long> {};

}  // namespace

// A stop signal raised once a skip of 16 MiB of blanks has read the given
// bytes ends the run within a quarter of a MiB more: the command after the
// blanks is never read nor said.
TEST_P(skip_stopped, reads_little_after_the_signal)
{
    constexpr long long blanks = 16LL << 20;
    constexpr long long read_on_at_most = 256LL << 10;
    scoped_work_dir dir;
    write_file("CMD", std::string(static_cast<std::size_t>(blanks), ' ') + "COMMAND test1\n");
    void* shared = mmap(nullptr, sizeof(skip_count), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* count = new (shared) skip_count;
    const long long signal_at = GetParam();
    child_result r = run_in_child(
        [count, signal_at] {
            fault::counted_streams = true;
            fault::on_stream_read = [count, signal_at] {
                count->read = fault::stream_bytes_read;
                if (count->signalled < 0 && fault::stream_bytes_read >= signal_at) {
                    count->signalled = fault::stream_bytes_read;
                    raise(SIGTERM);
                }
            };
            vuriz_main();
        },
        false);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out.find("Command is"), std::string::npos);
    EXPECT_TRUE(file_exists("CMD"));
    ASSERT_GE(count->signalled, 0) << "the skip never read so far";
    EXPECT_LE(count->read - count->signalled, read_on_at_most)
        << "read " << count->read - count->signalled << " bytes after the signal";
    munmap(shared, sizeof(skip_count));
}

INSTANTIATE_TEST_SUITE_P(command_file, skip_stopped,
                         ::testing::Values(1, 64LL << 10, (64LL << 10) + 1, 1LL << 20, (8LL << 20) + 12345,
                                           (16LL << 20) - (512LL << 10)),
                         [](const auto& info) { return "after_" + std::to_string(info.param) + "_bytes"; });
