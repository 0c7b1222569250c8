/* The least a program can do for the output of a default run: the same
 * system calls (599 status calls on "CMD", the 400 lines and the banner
 * written through stdio) and nothing else. The yardstick of a whole run. */
#include <stdio.h>
#include <sys/stat.h>

static void lines(const char* format, int from, int to)
{
    for (int i = from; i <= to; i++) {
        printf(format, i);
    }
}

static void polls(int n)
{
    struct stat st;
    for (int i = 0; i < n; i++) {
        stat("CMD", &st);
    }
}

int main(void)
{
    polls(99);
    lines("This is 1111111 %d\n", 0, 38);
    lines(">>>>>> 2222 %d\n", 0, 38);
    for (int from = 39; from < 199; from += 40) {
        polls(100);
        lines("This is 1111111 %d\n", from, from + 39);
        lines(">>>>>> 2222 %d\n", from, from + 39);
    }
    polls(100);
    lines("This is 1111111 %d\n", 199, 199);
    lines(">>>>>> 2222 %d\n", 199, 199);
    printf("\n\n NO USER PROCESSES, VURIZ terminated \n\n");
    return 0;
}
