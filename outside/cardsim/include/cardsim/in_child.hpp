// For tests of state that processes share through the card: runs a
// function in a child process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace cardsim {

// Runs fn in a child process; its result is the child's exit status
// (-1 when the child did not exit normally).
template <typename Fn>
int
in_child (Fn fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}    // namespace cardsim
