// Runs fn in a child process and returns its exit status (-1 when it did
// not exit normally).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

template <typename fn_t>
int
in_child (fn_t fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
