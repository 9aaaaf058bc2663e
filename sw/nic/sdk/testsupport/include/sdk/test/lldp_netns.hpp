// Two LLDP daemons in network namespaces for a test suite: the card end
// with the given interfaces, the peer end with one veth peer for each
// (p0, p1, ...), made by the LLDP client's test script and removed when
// the object goes. Each end can be given lldpcli commands, one per line,
// that it applies before it sends its first frame. The daemons' sockets lie
// in a scratch directory that their unprivileged halves can reach.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "sdk/test/other_user.hpp"
#include "sdk/test/support.hpp"

namespace sdk::test {

class lldp_netns {
public:
    struct startup_s {
        std::string card_ifs;    // the script's default when empty
        std::string card_conf;
        std::string peer_conf;
    };

    // Null where namespaces cannot be made (not root, no ip netns) or
    // where another user can reach no scratch directory.
    static std::unique_ptr<lldp_netns> make(const std::string &script, const std::string &prefix,
                                            const startup_s &startup = {})
    {
        std::string probe = prefix + "probe_" + std::to_string(getpid());
        if (system(("ip netns add " + probe + " 2>/dev/null").c_str()) != 0) {
            return nullptr;
        }
        system(("ip netns del " + probe).c_str());
        auto net = std::unique_ptr<lldp_netns>(new lldp_netns(script, prefix));
        if (!net->dir_.reachable()) {
            return nullptr;
        }
        net->start(startup);
        return net;
    }
    ~lldp_netns() { run("down"); }

    // Whether both daemons came up.
    bool up(void) const { return up_; }
    // A file in the pair's directory: "lldpcli-card", "lldpcli-peer".
    std::string path(const std::string &file) const { return dir_.path() + "/" + file; }
    // Runs the end's lldpcli with the arguments; its exit status.
    int lldpcli(const std::string &end, const std::string &args) const
    {
        return system((path("lldpcli-" + end) + " " + args + " > /dev/null").c_str());
    }
    // What both daemons printed, for a failure's message.
    std::string logs() const
    {
        return "card daemon:\n" + file_contents(path("card.log")) + "peer daemon:\n" +
               file_contents(path("peer.log"));
    }

private:
    lldp_netns(const std::string &script, const std::string &prefix)
        : script_(script), dir_(prefix) {}
    void start(const startup_s &startup)
    {
        std::ofstream(path("card.conf")) << startup.card_conf;
        std::ofstream(path("peer.conf")) << startup.peer_conf;
        up_ = run("up", startup.card_ifs) == 0;
    }
    int run(const char *action, const std::string &args = "") const
    {
        return system((script_ + " " + action + " " + dir_.path() + " " + args).c_str());
    }

    std::string script_;
    shared_temp_dir dir_;
    bool up_ = false;
};

}    // namespace sdk::test
