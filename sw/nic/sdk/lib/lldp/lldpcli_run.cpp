#include "lldpcli_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "sdk/fd_read.hpp"
#include "sdk/lib/lldp/lldp.hpp"
#include "sdk/trace.hpp"

extern char **environ;

namespace sdk::lib {

std::string lldpcli_path = LLDPCLI_DEFAULT_PATH;

namespace {

// Pieces of output read at a time, as the shell runner reads them.
constexpr size_t READ_PIECE = 127;

}    // namespace

std::string
cmd_exec (const std::string &cmd)
{
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        SDK_TRACE_ERR("popen failed...skip lldp query");
        return "";
    }
    std::string out;
    char buf[READ_PIECE + 1];
    while (fgets(buf, sizeof(buf), p) != nullptr) {
        out += buf;
    }
    pclose(p);
    return out;
}

bool
lldpcli_show (const char *object, const std::string &ifname, std::string *out)
{
    out->clear();
    std::vector<std::string> args = {lldpcli_path, "show", object, "ports", ifname, "-f",
                                     "json0"};
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        SDK_TRACE_ERR("popen failed...skip lldp query");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid;
    int err = posix_spawn(&pid, lldpcli_path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        SDK_TRACE_ERR("popen failed...skip lldp query");
        return false;
    }
    out->clear();
    sdk::read_all(fds[0], out);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        SDK_TRACE_ERR("%s show %s failed with status 0x%x", lldpcli_path.c_str(), object,
                      status);
        return false;
    }
    return true;
}

}    // namespace sdk::lib
