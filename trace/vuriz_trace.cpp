// vuriz-trace: runs the vuriz system with its kernel trace, passing every
// byte it prints through as it arrives, and makes of the run what the
// command line asks: a summary, a timeline picture, a page, a quiz and its
// marking, or two runs side by side. The command line is read in
// trace/command_line/, the runs are driven in trace/tracing/, and what is
// made of a run comes from its model (trace/model/) through the views
// (trace/views/) and the quiz (trace/quiz/).
#include "programs/vuriz_host.h"
#include "trace/command_line/options.h"
#include "trace/tracing/traced_run.h"

int main(int argc, char** argv)
{
    keep_standard_streams_open("vuriz-trace");
    const options o = parse_options(argc, argv);
    if (o.quiz || o.quiz_asked.mark_folder != nullptr) {
        return run_homework(o);
    }
    if (o.compare) {
        return run_compare(o);
    }
    return run_traced(o);
}
