// Starts each of its commands in turn, ROUNDS rounds, with standard input, output and error
// on /dev/null; prints one line per command: the median and the 90th percentile of one
// start's wall time in microseconds. For the bench scripts that time short commands.
//   starts ROUNDS COMMAND ARGS... [-- COMMAND ARGS...]...
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int byValue(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    int rounds = atoi(argv[1]);
    int commands = 0;
    char** starts[64];
    for (int i = 2; i < argc && commands < 64; ++i) {
        starts[commands++] = &argv[i];
        while (i < argc && strcmp(argv[i], "--") != 0) ++i;
        if (i < argc) argv[i] = NULL;
    }
    double* times = malloc(sizeof(double) * (size_t)rounds * (size_t)commands);
    int null = open("/dev/null", O_RDWR);
    for (int r = 0; r < rounds; ++r) {
        for (int c = 0; c < commands; ++c) {
            struct timespec t0, t1;
            clock_gettime(CLOCK_MONOTONIC, &t0);
            pid_t pid = fork();
            if (pid == 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                execvp(starts[c][0], starts[c]);
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            clock_gettime(CLOCK_MONOTONIC, &t1);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "%s failed\n", starts[c][0]);
                return 1;
            }
            times[c * rounds + r] = (t1.tv_sec - t0.tv_sec) * 1e6 + (t1.tv_nsec - t0.tv_nsec) / 1e3;
        }
    }
    for (int c = 0; c < commands; ++c) {
        double* t = times + c * rounds;
        qsort(t, (size_t)rounds, sizeof(double), byValue);
        printf("%.0f %.0f\n", t[rounds / 2], t[(rounds * 9) / 10]);
    }
    return 0;
}
