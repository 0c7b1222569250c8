/*
 * Calls five separate resets in turn, kernel first; the tests then call start_up() afresh.
 */
#include "support/reset_system.h"

#include "programs/devuzidevu.h"
#include "programs/timed_command.h"
#include "programs/vuriz_command.h"
#include "programs/vuriz_host.h"

void reset_system()
{
    reset_kernel();
    reset_dispatcher();
    reset_command_poll();
    reset_host();
    reset_timed_commands();
}
