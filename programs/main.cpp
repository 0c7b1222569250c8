// The vuriz executable: the whole system runs inside vuriz_main.
#include "devuzidevu.h"

int main() { vuriz_main(); }
