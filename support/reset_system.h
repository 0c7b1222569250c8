// Puts the system back to its start, for tests, the fuzz target and the
// benchmarks, which start it many times in one process.
#pragma once

// Resets the kernel, the dispatcher and the host side, each through its
// own reset. Records made before are dropped, not released.
void reset_system();
