// Many messages from several processes at once, on a machine kept busy:
// each is delivered exactly once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ipc_fixture.hpp"

namespace ipc = sdk::ipc;
using ipc_test::IpcTest;
using ipc_test::loop_thread;

namespace {

constexpr uint32_t k_senders = 3;
constexpr uint32_t k_per_sender = 3334;    // 10,002 in all
constexpr uint32_t k_msg_id = 19;

struct stamp_s {
    uint32_t sender;
    uint32_t seq;
};

// How often each (sender, sequence number) came, filled on the loop.
class tally {
public:
    tally() : seen_(k_senders, std::vector<uint32_t>(k_per_sender, 0)), next_(k_senders, 0) {}
    static void file(ipc::ipc_msg_ptr msg, const void *ctx)
    {
        auto self = static_cast<tally *>(const_cast<void *>(ctx));
        stamp_s s{};
        std::lock_guard<std::mutex> lock(self->mu_);
        if (msg->length() != sizeof(s)) {
            self->foreign_++;
        } else {
            memcpy(&s, msg->data(), sizeof(s));
            if (s.sender < k_senders && s.seq < k_per_sender) {
                self->seen_[s.sender][s.seq]++;
                self->out_of_order_ += s.seq < self->next_[s.sender];
                self->next_[s.sender] = s.seq + 1;
            } else {
                self->foreign_++;
            }
        }
        self->total_++;
        self->cv_.notify_all();
    }
    // False when `count` have not come within the deadline.
    bool wait_for(size_t count, std::chrono::seconds deadline)
    {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, deadline, [&] { return total_ >= count; });
    }
    // The messages that came after a later one of their sender.
    size_t out_of_order(void)
    {
        std::lock_guard<std::mutex> lock(mu_);
        return out_of_order_;
    }
    // The messages that did not come exactly once, and the strays.
    size_t wrong(void)
    {
        std::lock_guard<std::mutex> lock(mu_);
        size_t bad = foreign_;
        for (const auto &per_sender : seen_) {
            for (uint32_t n : per_sender) {
                bad += n != 1;
            }
        }
        return bad;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::vector<uint32_t>> seen_;
    std::vector<uint32_t> next_;    // by sender: the sequence number after the last one
    size_t out_of_order_ = 0;
    size_t total_ = 0;
    size_t foreign_ = 0;
};

// A process group that spins on every core while it lives.
class cpu_hog {
public:
    cpu_hog() : group_(fork())
    {
        if (group_ == 0) {
            setpgid(0, 0);
            for (long i = 1; i < sysconf(_SC_NPROCESSORS_ONLN); i++) {
                if (fork() == 0) {
                    break;
                }
            }
            for (;;) {
                asm volatile("" ::: "memory");    // a spin the compiler keeps
            }
        }
        setpgid(group_, group_);
    }
    ~cpu_hog()
    {
        kill(-group_, SIGKILL);
        waitpid(group_, nullptr, 0);
    }
    cpu_hog(const cpu_hog &) = delete;
    cpu_hog &operator=(const cpu_hog &) = delete;

private:
    pid_t group_;
};

// Sender processes that wait for the go, then each broadcast their
// numbered messages; closing the go pipe unsent ends them.
class senders {
public:
    senders()
    {
        if (pipe(go_) != 0) {
            throw std::runtime_error("no pipe");
        }
        for (uint32_t i = 0; i < k_senders; i++) {
            pid_t pid = fork();
            if (pid == 0) {
                close(go_[1]);
                _exit(send_all(i));
            }
            pids_.push_back(pid);
        }
        close(go_[0]);
    }
    ~senders()
    {
        if (go_[1] >= 0) {
            close(go_[1]);
        }
        for (pid_t pid : pids_) {
            waitpid(pid, nullptr, 0);
        }
    }
    senders(const senders &) = delete;
    senders &operator=(const senders &) = delete;

    void go(void)
    {
        const char start[k_senders] = {};
        ASSERT_EQ(write(go_[1], start, sizeof(start)), static_cast<ssize_t>(sizeof(start)));
    }
    // Whether every sender sent all its messages.
    bool all_sent(void)
    {
        bool good = true;
        for (pid_t pid : pids_) {
            int status = 0;
            good &= waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
        }
        pids_.clear();
        return good;
    }

private:
    int send_all(uint32_t sender)
    {
        char byte;
        if (read(go_[0], &byte, 1) != 1) {
            return 2;
        }
        for (uint32_t seq = 0; seq < k_per_sender; seq++) {
            stamp_s s{sender, seq};
            if (ipc::broadcast(k_msg_id, &s, sizeof(s)) != sdk::SDK_RET_OK) {
                return 1;
            }
        }
        return 0;
    }

    int go_[2] = {-1, -1};
    std::vector<pid_t> pids_;
};

TEST_F(IpcTest, MessagesFromBusyProcessesArriveExactlyOnce)
{
    // The other processes are forked before this one has threads.
    cpu_hog hog;
    senders from;
    tally got;
    {
        loop_thread receiver(5);
        ASSERT_EQ(receiver.init_result(), sdk::SDK_RET_OK);
        ASSERT_EQ(receiver.run([&] { return ipc::subscribe(k_msg_id, tally::file, &got); }),
                  sdk::SDK_RET_OK);
        from.go();
        EXPECT_TRUE(from.all_sent());
        EXPECT_TRUE(got.wait_for(k_senders * k_per_sender, std::chrono::seconds(60)));
    }
    EXPECT_EQ(got.wrong(), 0u);
    EXPECT_EQ(got.out_of_order(), 0u);
}

}    // namespace
