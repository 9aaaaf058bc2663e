// Two LLDP daemons in network namespaces for a test suite: the card end
// with the given interfaces, the peer end with one veth peer for each
// (p0, p1, ...), made by the LLDP library's test script and removed when
// the object goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sdk/test/support.hpp"

namespace sdk::test {

class lldp_netns {
public:
    // Null where namespaces cannot be made (not root, no ip netns).
    static std::unique_ptr<lldp_netns> make(const std::string &script, const std::string &prefix,
                                            const std::string &card_ifs = "")
    {
        std::string probe = prefix + "probe_" + std::to_string(getpid());
        if (system(("ip netns add " + probe + " 2>/dev/null").c_str()) != 0) {
            return nullptr;
        }
        system(("ip netns del " + probe).c_str());
        return std::unique_ptr<lldp_netns>(new lldp_netns(script, prefix, card_ifs));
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

private:
    lldp_netns(const std::string &script, const std::string &prefix, const std::string &card_ifs)
        : script_(script), dir_(prefix)
    {
        up_ = run("up", card_ifs) == 0;
    }
    int run(const char *action, const std::string &args = "") const
    {
        return system((script_ + " " + action + " " + dir_.path() + " " + args).c_str());
    }

    std::string script_;
    temp_dir dir_;
    bool up_ = false;
};

}    // namespace sdk::test
