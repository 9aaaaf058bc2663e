// The block of MAC addresses the card's Ethernet functions draw from when
// their profile entry brings none: host functions from the bottom of the
// block up, card-side functions from the top down.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace rareva {

constexpr uint32_t MAC_PLAN_DEFAULT_COUNT = 24;
constexpr uint32_t MAC_PLAN_MIN_COUNT = 8;
constexpr uint64_t MAC_PLAN_DEFAULT_BASE = 0x00DEADBEEF00ull;

class MacPlan {
public:
    // Reads one FRU key: 0 with the value, nonzero when it cannot be read.
    using fru_reader_t = std::function<int(const std::string &key, std::string &value)>;

    // The block comes from the platform profile's "network.mac_addr", then
    // the FRU, then SYSUUID, then the built-in default; a source whose base
    // is a group address or whose block holds fewer than 8 addresses (after
    // clamping it to the 24-bit device part) is passed over.
    void Generate(const boost::property_tree::ptree &platform, const fru_reader_t &fru);

    // The next address of each end, or 0 (with an error line) when the
    // other end has handed that address out already.
    uint64_t NextHostMac(void);
    uint64_t NextMnicMac(void);

    uint64_t host_mac_next(void) const { return host_mac_next_; }
    uint64_t mnic_mac_next(void) const { return mnic_mac_next_; }

private:
    uint64_t host_mac_next_ = 0;
    uint64_t mnic_mac_next_ = 0;
};

// The FRU reader of the card (sdk::platform::readfrukey).
int read_card_fru_key(const std::string &key, std::string &value);

}    // namespace rareva
