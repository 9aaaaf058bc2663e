#include "lldpcli_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "agent/core/lldp.hpp"
#include "sdk/fd_read.hpp"

extern char **environ;

namespace core {

std::string g_lldpcli_path = LLDPCLI_DEFAULT_PATH;

namespace {

constexpr int SIGNALLED_BASE = 128;

int
wait_status (pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return lldpcli_run_s::NOT_RUN;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return SIGNALLED_BASE + WTERMSIG(status);
}

}    // namespace

lldpcli_run_s
lldpcli_run (const std::vector<std::string> &args)
{
    lldpcli_run_s run = {lldpcli_run_s::NOT_RUN, ""};
    std::vector<std::string> words = {g_lldpcli_path};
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
    int err = posix_spawn(&pid, g_lldpcli_path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        return run;
    }
    bool read_ok = sdk::read_all(fds[0], &run.out) != sdk::read_result::error;
    close(fds[0]);
    run.status = wait_status(pid);
    if (!read_ok && run.status == 0) {
        // An answer cut short is no answer.
        run.status = lldpcli_run_s::NOT_RUN;
    }
    return run;
}

std::string
lldpcli_cmd_text (const std::vector<std::string> &args)
{
    std::string text = g_lldpcli_path;
    for (const auto &a : args) {
        text += " " + a;
    }
    return text;
}

}    // namespace core
