/*
 * Starts other programs and hands back their exit status, their output or just the fact of the
 * start. The two waiting calls share one path: spawn() starts the child and wait_exit() reaps it,
 * with a pipe read to its end in between when output is wanted. The detached call forks for
 * itself, because its two programs must not stay children of the caller. Argument vectors are
 * turned into C form by c_argv(), and argv[0] must be a path, since PATH is not searched.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace sysmon {

namespace {

// The pointers lead into the caller's strings, so argv must outlive the result and stay unchanged.
// The closing null is what exec takes as the end of the list.
std::vector<char *>
c_argv (const std::vector<std::string> &argv)
{
    std::vector<char *> v;
    for (const std::string &a : argv) {
        v.push_back(const_cast<char *>(a.c_str()));
    }
    v.push_back(nullptr);
    return v;
}

// Spawns with standard input and output taken from the two descriptors
// (-1: /dev/null for input, the caller's own for output).
pid_t
spawn (const std::vector<std::string> &argv, int in_fd, int out_fd)
{
    if (argv.empty()) {
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, in_fd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (out_fd >= 0) {
        // The copy made by dup2 does not carry close-on-exec, so the child keeps its output
        // although the pipe was opened with O_CLOEXEC.
        posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
    }
    std::vector<char *> args = c_argv(argv);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so rc is tested and not errno.
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int
wait_exit (pid_t pid)
{
    int status = 0;
    // A signal handled by the caller can interrupt the wait, which is then taken up again. A child
    // ended by a signal gives -1, which no exit status from 0 to 255 can be mistaken for.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}    // namespace

int
run_and_wait (const std::vector<std::string> &argv)
{
    pid_t pid = spawn(argv, -1, -1);
    return pid < 0 ? -1 : wait_exit(pid);
}

bool
run_and_read (const std::vector<std::string> &argv, std::string *output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pid_t pid = spawn(argv, -1, fds[1]);
    // The parent's write end must go before the read loop, or end of file would never come. If the
    // spawn failed, this also makes the first read return 0.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // Read to the end before waiting: a child with more output than the pipe holds would block,
    // and a wait would then never return. Text is appended, so what *output already held stays,
    // and a false result may leave part of the output in it.
    while ((n = read(fds[0], buf, sizeof(buf))) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        output->append(buf, n);
    }
    close(fds[0]);
    return pid >= 0 && wait_exit(pid) == 0;
}

int
run_detached_into (const std::vector<std::string> &argv, const std::vector<std::string> &sink)
{
    if (argv.empty() || sink.empty()) {
        return -1;
    }
    // Made before fork: the child of a threaded process may only make
    // async-signal-safe calls, so it allocates nothing.
    std::vector<char *> writer_args = c_argv(argv), reader_args = c_argv(sink);
    // An intermediate child starts both and exits at once; its children
    // then belong to init, which reaps them.
    pid_t middle = fork();
    if (middle < 0) {
        return -1;
    }
    if (middle == 0) {
        int fds[2];
        if (pipe(fds) != 0) {
            _exit(1);
        }
        if (fork() == 0) {
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
            close(null_fd);
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            execv(writer_args[0], writer_args.data());
            _exit(127);
        }
        if (fork() == 0) {
            dup2(fds[0], STDIN_FILENO);
            close(fds[0]);
            // The reader must drop its own copy of the write end, or it would never see end of
            // file on its input.
            close(fds[1]);
            execv(reader_args[0], reader_args.data());
            _exit(127);
        }
        // _exit skips the exit handlers and stdio buffers copied from the caller. It also closes
        // this process's pipe ends, leaving them to the two programs.
        _exit(0);
    }
    return wait_exit(middle) == 0 ? 0 : -1;
}

}    // namespace sysmon
