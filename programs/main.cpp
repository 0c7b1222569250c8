// The vuriz executable: the whole system runs inside vuriz_main.
#include "programs/devuzidevu.h"
#include "programs/vuriz_host.h"

int main()
{
    keep_standard_streams_open("vuriz");
    vuriz_main();
}
