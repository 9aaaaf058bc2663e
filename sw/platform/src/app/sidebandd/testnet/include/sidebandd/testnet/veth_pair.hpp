// Two network namespaces joined by a veth pair: the card's end, where the
// daemon runs, and the management controller's end, where a raw socket
// plays the controller. Made and removed with ip(8); needs root.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sidebandd::testnet {

// Runs a program with its arguments, without a shell; its exit status.
inline int
run (const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const auto &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class veth_pair {
public:
    veth_pair()
    {
        std::string id = std::to_string(getpid());
        card_ns = "sbdc" + id;
        bmc_ns = "sbdb" + id;
        card_if = "sbc" + id;
        bmc_if = "sbb" + id;
        ok_ = getuid() == 0 && run({"ip", "netns", "add", card_ns}) == 0 &&
              run({"ip", "netns", "add", bmc_ns}) == 0 &&
              run({"ip", "link", "add", card_if, "type", "veth", "peer", "name", bmc_if}) == 0 &&
              run({"ip", "link", "set", card_if, "netns", card_ns}) == 0 &&
              run({"ip", "link", "set", bmc_if, "netns", bmc_ns}) == 0 &&
              run({"ip", "-n", card_ns, "link", "set", card_if, "up"}) == 0 &&
              run({"ip", "-n", bmc_ns, "link", "set", bmc_if, "up"}) == 0;
    }
    ~veth_pair()
    {
        run({"ip", "link", "del", card_if});
        run({"ip", "netns", "del", card_ns});
        run({"ip", "netns", "del", bmc_ns});
    }
    veth_pair(const veth_pair &) = delete;
    veth_pair &operator=(const veth_pair &) = delete;

    // False where namespaces cannot be made (not root, no ip, no veth).
    bool ok(void) const { return ok_; }

    // Runs fn with the calling thread in the controller's namespace; the
    // sockets it makes stay there.
    template <typename Fn>
    auto in_bmc_ns(Fn fn)
    {
        int self = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int bmc = open(("/var/run/netns/" + bmc_ns).c_str(), O_RDONLY | O_CLOEXEC);
        setns(bmc, CLONE_NEWNET);
        auto result = fn();
        setns(self, CLONE_NEWNET);
        close(bmc);
        close(self);
        return result;
    }

    std::string card_ns, bmc_ns, card_if, bmc_if;

private:
    bool ok_ = false;
};

}    // namespace sidebandd::testnet
