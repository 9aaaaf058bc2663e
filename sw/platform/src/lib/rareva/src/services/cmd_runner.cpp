/*
 * Runs a program of the card and returns its exit code, or -1 when it could not be run or did not
 * exit normally. run_command() hands the command to the runner set by set_command_runner(), or to
 * spawn_and_wait() when none is set. The calling thread blocks until the child has ended.
 */
#include "rareva/cmd_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "rareva/logger.hpp"
#include "sdk/card_root.hpp"

extern char **environ;

namespace rareva {

namespace {

std::mutex runner_lock;
command_runner_t runner;

int
spawn_and_wait (const command_s &cmd)
{
    const std::string program = sdk::card_path(cmd.program);
    const std::string output = cmd.output_file.empty() ? "" : sdk::card_path(cmd.output_file);
    // An empty result from card_path() means the path was refused; an empty output_file only means
    // no redirection.
    if (program.empty() || (!cmd.output_file.empty() && output.empty())) {
        NIC_LOG_ERR("Refusing to run {}: not a card path", cmd.program);
        return -1;
    }
    // The pointers refer to program and cmd.args, which must outlive the spawn; argv[0] is the
    // resolved path.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &arg : cmd.args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
        // Must follow the open, so that stderr joins stdout in the same file.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        NIC_LOG_ERR("Failed to start {}, error: {}", program, strerror(rc));
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            NIC_LOG_ERR("Failed to wait for {}, error: {}", program, strerror(errno));
            return -1;
        }
    }
    // Exit code 3 gives 3; a child killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}    // namespace

int
run_command (const command_s &cmd)
{
    command_runner_t run;
    {
        // The lock covers only the copy, so a long command does not block set_command_runner().
        std::lock_guard<std::mutex> guard(runner_lock);
        run = runner;
    }
    return run ? run(cmd) : spawn_and_wait(cmd);
}

void
set_command_runner (command_runner_t r)
{
    std::lock_guard<std::mutex> guard(runner_lock);
    runner = std::move(r);
}

}    // namespace rareva
