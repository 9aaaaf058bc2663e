// A command of the utility running on in a process of its own while the
// test drives the card, its standard output in a file read as it grows.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "card_regs.hpp"
#include "sdk/test/support.hpp"

namespace hostbusctl_test {

class background_command {
public:
    explicit background_command(const std::string &line) : path_(dir_.path() + "/out")
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int status = freopen(path_.c_str(), "w", stdout) ? run_line(line) : 99;
            fflush(stdout);
            _exit(status);
        }
    }
    ~background_command()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    background_command(const background_command &) = delete;
    background_command &operator=(const background_command &) = delete;

    std::string output(void) const { return sdk::test::file_contents(path_); }
    // Waits (at most 10 s) until the output has the text.
    bool wait_for(const std::string &text) const
    {
        for (int i = 0; i < 10000; i++) {
            if (output().find(text) != std::string::npos) {
                return true;
            }
            usleep(1000);
        }
        return false;
    }
    // The exit status once it ends; -1 when a signal ended it.
    int wait(void)
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int sig) const { kill(pid_, sig); }

private:
    sdk::test::temp_dir dir_{"hostbusctl_background"};
    std::string path_;
    pid_t pid_ = -1;
};

}    // namespace hostbusctl_test
