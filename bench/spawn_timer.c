// Runs commands side by side and times each run: in every round each command runs once,
// the order rotating from round to round so that no command always runs first. A round of
// warm-up comes first and is not reported. Each run's standard output goes to /dev/null.
// Prints one line per run: ROUND COMMAND WALL_US PEAK_RSS_KB STATUS, with COMMAND the
// command's number from 0 and the peak resident memory of the process as wait4 reports it.
//
// Usage: spawn_timer ROUNDS -- COMMAND [ARG]... [-- COMMAND [ARG]...]...
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 16 };

static double NowUs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

// Runs one command to its end; returns its wall time, peak memory and exit status.
static int RunOnce(char** command, double* wall_us, long* peak_kb, int* status) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const double start = NowUs();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, command[0], &actions, NULL, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        fprintf(stderr, "spawn_timer: %s: %s\n", command[0], strerror(failed));
        return -1;
    }
    int wait_status = 0;
    struct rusage usage;
    if (wait4(pid, &wait_status, 0, &usage) != pid) {
        perror("spawn_timer: wait4");
        return -1;
    }
    *wall_us = NowUs() - start;
    *peak_kb = usage.ru_maxrss;
    *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4 || strcmp(argv[2], "--") != 0) {
        fprintf(stderr, "usage: spawn_timer ROUNDS -- COMMAND [ARG]... [-- COMMAND [ARG]...]...\n");
        return 2;
    }
    const int rounds = atoi(argv[1]);
    char** commands[kMaxCommands];
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;  // ends the previous command's arguments
            if (i + 1 < argc && count < kMaxCommands) {
                commands[count++] = &argv[i + 1];
            }
        }
    }
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < count; ++k) {
            const int which = (round + k) % count;
            double wall_us = 0;
            long peak_kb = 0;
            int status = 0;
            if (RunOnce(commands[which], &wall_us, &peak_kb, &status) != 0) {
                return 1;
            }
            if (round > 0) {  // round 0 warms the caches
                printf("%d %d %.1f %ld %d\n", round, which, wall_us, peak_kb, status);
            }
        }
    }
    return 0;
}
