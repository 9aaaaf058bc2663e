// A program of the build run in a child process for a test: its standard
// input written by the test, its output read as it comes (through a pipe,
// or a pseudo-terminal that stands for an engineer's terminal).
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace hostbusd_e2e {

class program {
public:
    // Output through a pipe (stderr too), or both sides on a terminal
    // without echo.
    explicit program(std::vector<std::string> argv, bool terminal = false)
    {
        std::vector<char *> args;
        for (std::string &a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        if (terminal) {
            termios tio = {};
            cfmakeraw(&tio);
            tio.c_oflag |= OPOST | ONLCR;
            pid_ = forkpty(&out_, nullptr, &tio, nullptr);
            if (pid_ == 0) {
                execv(args[0], args.data());
                _exit(127);
            }
            in_ = out_;
            reader_ = std::thread([this] { read_all(); });
            return;
        }
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            abort();
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1]}) {
                close(fd);
            }
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        reader_ = std::thread([this] { read_all(); });
    }
    ~program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        reader_.join();
        close(out_);
        if (in_ != out_ && in_ >= 0) {
            close(in_);
        }
    }
    program(const program &) = delete;
    program &operator=(const program &) = delete;

    void write_input(const std::string &text)
    {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(in_, text.data() + done, text.size() - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }
    void close_input(void)
    {
        if (in_ != out_) {
            close(in_);
            in_ = -1;
        }
    }
    void signal(int sig) { kill(pid_, sig); }

    // Waits until the output has text after position from (true), the
    // output ends or the time is up.
    bool wait_for(const std::string &text, size_t from = 0,
                  std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(lock_);
        return grown_.wait_for(lock, limit, [&] {
            return output_.find(text, from) != std::string::npos || ended_;
        }) && output_.find(text, from) != std::string::npos;
    }
    // The exit status, once all output is read; -1 without an exit.
    int wait(void)
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        std::unique_lock<std::mutex> lock(lock_);
        grown_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output(void)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return output_;
    }

private:
    // Takes everything the program writes, so that it never waits on a
    // full pipe, until its side closes.
    void read_all(void)
    {
        char buf[4096];
        ssize_t n;
        while ((n = read(out_, buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                std::lock_guard<std::mutex> guard(lock_);
                output_.append(buf, static_cast<size_t>(n));
                grown_.notify_all();
            }
        }
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        grown_.notify_all();
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::mutex lock_;
    std::condition_variable grown_;
    std::string output_;
    bool ended_ = false;
    std::thread reader_;
};

}    // namespace hostbusd_e2e
