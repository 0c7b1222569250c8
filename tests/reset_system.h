// Puts the system back to its start, for tests, the fuzz target and the
// benchmarks, which start it many times in one process.
#pragma once

// Sets every kernel, dispatcher and program global to its start value.
// Records made before are dropped, not released.
void reset_system();
