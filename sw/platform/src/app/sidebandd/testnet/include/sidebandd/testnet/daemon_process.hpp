// The daemon run in the card's namespace, ended when this goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace sidebandd::testnet {

class daemon_process {
public:
    daemon_process(const std::string &netns, const std::string &program, const std::string &arg)
    {
        pid_ = fork();
        if (pid_ == 0) {
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDOUT_FILENO);
            // Both ip and its exec step replace the process image and keep the process id, so pid_
            // becomes the daemon's own and signals reach it directly.
            execlp("ip", "ip", "netns", "exec", netns.c_str(), program.c_str(), arg.c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~daemon_process()
    {
        // Also guards against a failed fork: kill with -1 would signal every process it may reach.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would kill and reap the same process id twice.
    daemon_process(const daemon_process &) = delete;
    daemon_process &operator=(const daemon_process &) = delete;

    // True while it runs.
    bool running(void) const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

}    // namespace sidebandd::testnet
