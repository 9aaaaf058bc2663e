/*
 * Turns one string of options and a list of virtual devices into the words for rte_eal_init,
 * splitting at blanks and putting the device pairs after the string's own words.
 */
#include "eal_args.hpp"

namespace sdk::lib::dpdk {

std::vector<std::string>
eal_argument_list (const std::string &eal_args, const std::vector<std::string> &vdevs)
{
    std::vector<std::string> args;
    size_t start = 0;
    for (;;) {
        size_t blank = eal_args.find(' ', start);
        args.push_back(eal_args.substr(start, blank - start));
        if (blank == std::string::npos) {
            break;
        }
        start = blank + 1;
    }
    for (const auto &vdev : vdevs) {
        args.push_back("--vdev");
        args.push_back(vdev);
    }
    return args;
}

}    // namespace sdk::lib::dpdk
