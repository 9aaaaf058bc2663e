// One run of the LLDP daemon's client: the program started directly with
// its arguments (never through a shell), its standard output read through
// a pipe to its end, its exit waited for.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sdk/fd_read.hpp"

extern char **environ;

namespace sdk::lldp {

struct lldpcli_run_s {
    static constexpr int NOT_RUN = -1;
    static constexpr int SIGNALLED_BASE = 128;

    // The exit status; 128 and the signal's number for a run a signal
    // ended; NOT_RUN when the client was not started, could not be waited
    // for, or exited 0 with its answer not read to the end (an answer cut
    // short is no answer).
    int status = NOT_RUN;
    // The status as waitpid gave it; 0 until the client was waited for.
    int wait_status = 0;
    // The process was made and the program started.
    bool started = false;
    // What it wrote on standard output, kept when it failed.
    std::string out;

    bool ok(void) const { return status == 0; }
};

// "show <object> ports <ifname> -f json0", the interface name one argument
// whatever it holds.
inline std::vector<std::string>
lldpcli_show_args (const char *object, const std::string &ifname)
{
    return {"show", object, "ports", ifname, "-f", "json0"};
}

// path with args; its standard error is the caller's.
inline lldpcli_run_s
lldpcli_run (const std::string &path, const std::vector<std::string> &args)
{
    lldpcli_run_s run;
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    // Close-on-exec: the child holds only its dup of the write end, so the
    // read below ends when the child does.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid;
    int err = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        return run;
    }
    run.started = true;
    bool read_ok = sdk::read_all(fds[0], &run.out) != sdk::read_result::error;
    close(fds[0]);
    while (waitpid(pid, &run.wait_status, 0) < 0) {
        if (errno != EINTR) {
            run.wait_status = 0;
            return run;
        }
    }
    if (WIFEXITED(run.wait_status)) {
        run.status = WEXITSTATUS(run.wait_status);
    } else {
        run.status = lldpcli_run_s::SIGNALLED_BASE + WTERMSIG(run.wait_status);
    }
    if (!read_ok && run.status == 0) {
        run.status = lldpcli_run_s::NOT_RUN;
    }
    return run;
}

}    // namespace sdk::lldp
