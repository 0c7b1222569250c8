// The vuriz executable: the whole system runs inside vuriz_main.
#include "programs/devuzidevu.h"

int main() { vuriz_main(); }
