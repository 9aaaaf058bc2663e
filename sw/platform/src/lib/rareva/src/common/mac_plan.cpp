/*
 * Chooses one block of consecutive MAC addresses for the card and deals it out from both ends.
 * Generate takes the first usable block among the device specification, the FRU, the SYSUUID
 * variable and a built-in default, then puts one cursor on the first address and one on the last.
 * NextHostMac counts up and NextMnicMac counts down, so the two share the block without a fixed
 * split until the cursors cross; from then on both return 0. Generate has to run before the first
 * draw, and running it again starts the dealing over.
 */
#include "rareva/mac_plan.hpp"

#include <cstdlib>
#include <optional>

#include "odds/odds.hpp"
#include "rareva/logger.hpp"
#include "sdk/platform/fru/fru.hpp"

namespace rareva {

namespace {

// The lowest bit of the first octet marks a group (multicast) address, which no interface may use
// as its own.
constexpr uint64_t MAC_GROUP_BIT = 1ull << 40;
constexpr uint64_t MAC_DEVICE_PART = 0x1000000;    // the low three octets

struct mac_block_s {
    uint64_t base;
    uint64_t count;
};

std::string
mac_text (uint64_t mac)
{
    char buf[MAC_STR_LEN];
    return mac_to_str(mac, buf, sizeof(buf)) ? buf : "";
}

uint64_t
mac_of (const std::string &text)
{
    // Starts at 0, so text from which mac_from_str stores nothing yields 0, a base that
    // MacRangeIsValid refuses.
    uint64_t mac = 0;
    mac_from_str(text.c_str(), &mac);
    return mac;
}

// Whether the block of a source is usable; a block that runs past the
// device part is cut at its end first.
bool
MacRangeIsValid (const char *source, uint64_t base, uint64_t &count)
{
    if (base == 0 || (base & MAC_GROUP_BIT)) {
        NIC_LOG_INFO("Invalid {} mac address {}", source, mac_text(base));
        return false;
    }
    NIC_LOG_INFO("Valid {} mac address {}", source, mac_text(base));
    // Example: a base ending in ff:ff:f0 has offset 0xfffff0, so a count of 24 would reach
    // 0x1000008 and is cut to 16. Without the cut, counting up would carry into the upper three
    // octets.
    uint64_t offset = base & (MAC_DEVICE_PART - 1);
    if (offset + count > MAC_DEVICE_PART) {
        NIC_LOG_INFO("Invalid {} mac count {}", source, count);
        count = MAC_DEVICE_PART - offset;
        NIC_LOG_INFO("Clamped {} mac count {}", source, count);
    }
    // Tested after the cut, so a base near the end of the device part can be refused although its
    // source gave a large count.
    if (count >= MAC_PLAN_MIN_COUNT) {
        NIC_LOG_INFO("Valid {} mac count {}", source, count);
        return true;
    }
    NIC_LOG_INFO("Invalid {} mac count {} fewer than min {}", source, count,
                 MAC_PLAN_MIN_COUNT);
    return false;
}

// The base is required, the count is not: a count that is absent or does not convert to a number
// leaves the default in place.
std::optional<mac_block_s>
devspec_block (const boost::property_tree::ptree &platform)
{
    if (!platform.get_child_optional("network.mac_addr")) {
        return std::nullopt;
    }
    auto base = platform.get_optional<std::string>("network.mac_addr.base");
    if (!base) {
        NIC_LOG_DEBUG("DEVSPEC network.mac_addr.base is not set");
        return std::nullopt;
    }
    mac_block_s block{mac_of(*base), MAC_PLAN_DEFAULT_COUNT};
    if (auto count = platform.get_optional<uint64_t>("network.mac_addr.count")) {
        block.count = *count;
    } else {
        NIC_LOG_DEBUG("DEVSPEC network.mac_addr.count is not set");
    }
    if (!MacRangeIsValid("DEVSPEC", block.base, block.count)) {
        return std::nullopt;
    }
    return block;
}

// A count that is not a decimal number counts as unreadable.
std::optional<uint64_t>
decimal (const std::string &text)
{
    // strtoull stops at once on empty text and returns 0, which would otherwise pass as a count
    // that was read.
    if (text.empty()) {
        return std::nullopt;
    }
    char *end = nullptr;
    unsigned long long value = strtoull(text.c_str(), &end, 10);
    // strtoull negates a number with a minus sign instead of failing, so "-1" would come back as
    // the largest value. Text after the digits, as in "24x", is refused too.
    if (*end != '\0' || text[0] == '-') {
        return std::nullopt;
    }
    return value;
}

// An unreadable address, or an empty reader function, ends this source. An unreadable count only
// costs the count, and the default stays.
std::optional<mac_block_s>
fru_block (const MacPlan::fru_reader_t &fru)
{
    std::string text;
    if (!fru || fru("mac-address", text) != 0) {
        NIC_LOG_ERR("Failed to read MAC address from FRU");
        return std::nullopt;
    }
    mac_block_s block{mac_of(text), MAC_PLAN_DEFAULT_COUNT};
    std::string count_text;
    std::optional<uint64_t> count;
    if (fru("num-mac-address", count_text) == 0) {
        count = decimal(count_text);
    }
    if (count) {
        block.count = *count;
    } else {
        NIC_LOG_ERR("Failed to read MAC address count from FRU");
    }
    if (!MacRangeIsValid("FRU", block.base, block.count)) {
        return std::nullopt;
    }
    return block;
}

std::optional<mac_block_s>
sysuuid_block (void)
{
    const char *uuid = getenv("SYSUUID");
    if (uuid == nullptr) {
        NIC_LOG_DEBUG("SYSUUID environment variable is not set");
        return std::nullopt;
    }
    // The variable supplies a base address only, so the count is the default.
    mac_block_s block{mac_of(uuid), MAC_PLAN_DEFAULT_COUNT};
    if (!MacRangeIsValid("SYSUUID", block.base, block.count)) {
        return std::nullopt;
    }
    return block;
}

}    // namespace

void
MacPlan::Generate (const boost::property_tree::ptree &platform, const fru_reader_t &fru)
{
    // The order is the priority. A source whose block was refused falls through just like one that
    // is not set, and the later sources are not read once a block is found.
    auto block = devspec_block(platform);
    if (!block) {
        block = fru_block(fru);
    }
    if (!block) {
        block = sysuuid_block();
    }
    if (!block) {
        block = mac_block_s{MAC_PLAN_DEFAULT_BASE, MAC_PLAN_DEFAULT_COUNT};
    }
    host_mac_next_ = block->base;
    // The last address of the block: with a count of 24 the host cursor starts at the base and
    // this one at the base plus 23.
    mnic_mac_next_ = block->base + block->count - 1;
    NIC_LOG_INFO("Number of Macs: {}", block->count);
    NIC_LOG_INFO("Base mac address {}", mac_text(block->base));
    NIC_LOG_INFO("Host Base: {}", mac_text(host_mac_next_));
    NIC_LOG_INFO("Mnic Base: {}", mac_text(mnic_mac_next_));
}

// The card-side end has handed out every address above mnic_mac_next_, the
// host end every one below host_mac_next_: a draw past the meeting point
// would give a function an address another one already has.
uint64_t
MacPlan::NextHostMac (void)
{
    // Only a log entry: with equal cursors one address is left, and it is still given out below.
    if (host_mac_next_ >= mnic_mac_next_) {
        NIC_LOG_ERR("Number of macs not enough for Host ifs and Mnic ifs.");
    }
    if (host_mac_next_ > mnic_mac_next_) {
        NIC_LOG_ERR("Host mac {} is taken by an Mnic if; no mac given",
                    mac_text(host_mac_next_));
        return 0;
    }
    return host_mac_next_++;
}

uint64_t
MacPlan::NextMnicMac (void)
{
    // Equal cursors pass, as that address is still free. After it is drawn this cursor lies one
    // below host_mac_next_, and both methods refuse from then on.
    if (mnic_mac_next_ < host_mac_next_) {
        NIC_LOG_ERR("Mnic mac {} is taken by a Host if; no mac given",
                    mac_text(mnic_mac_next_));
        return 0;
    }
    return mnic_mac_next_--;
}

// Fits the reader that Generate takes, where a return of 0 means that the value was read.
int
read_card_fru_key (const std::string &key, std::string &value)
{
    return sdk::platform::readfrukey(key, value);
}

}    // namespace rareva
