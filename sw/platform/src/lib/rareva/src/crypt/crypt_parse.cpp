// One "crypto_dev" entry of the platform profile read into its
// crypt_devspec.
#include <bit>
#include <limits>
#include <memory>
#include <sstream>

#include "common/device_fatal.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/logger.hpp"

namespace {

using boost::property_tree::ptree;

// The whole text as an integer of at most max; else fallback.
template <typename T>
T
parse_whole (const std::string &text, T fallback)
{
    // Read as 64 bits and not as T, because a stream reads a uint8_t as one character: "7" would
    // become 55.
    std::istringstream in(text);
    uint64_t value;
    char extra;
    // Fails on text with no leading number, on anything but blanks after it, and on a value too
    // large for T. For uint8_t, "255" is kept, while "256" and "12x" give the fallback.
    if (!(in >> value) || (in >> extra) || value > std::numeric_limits<T>::max()) {
        return fallback;
    }
    return T(value);
}

// A missing key and a malformed value both end in the fallback, without a log line.
template <typename T>
T
optional_whole (const ptree &tree, const char *key, T fallback)
{
    auto text = tree.get_optional<std::string>(key);
    return text ? parse_whole<T>(*text, fallback) : fallback;
}

// Each ring slot named once, and each purpose's ring count a power of two:
// the engine finds a purpose's rings by their count's log2 alone.
bool
rings_within_limits (const std::string &name, const ptree &rings, const crypt_devspec &spec)
{
    // Indexed by slot without a bounds test, so ParseConfig must have checked engine and ring
    // numbers before this runs.
    bool named[CRYPT_RING_SLOTS] = {};
    for (const auto &entry : rings) {
        // Repeats are looked for in the profile's entries, because in spec.ring_purpose a second
        // entry has already overwritten the first. The log below turns the slot back into engine
        // and ring by division and remainder.
        uint32_t slot = entry.second.get<uint32_t>("engine") * CRYPT_RINGS_PER_ENGINE +
                        entry.second.get<uint32_t>("ring");
        if (named[slot]) {
            NIC_LOG_ERR("{}: ring {} on engine {} named twice, device not created", name,
                        slot % CRYPT_RINGS_PER_ENGINE, slot / CRYPT_RINGS_PER_ENGINE);
            return false;
        }
        named[slot] = true;
    }
    for (uint32_t purpose = CRYPT_RING_PURPOSE_GCM_XTS; purpose <= CRYPT_PURPOSES; purpose++) {
        uint32_t count = 0;
        for (uint32_t p : spec.ring_purpose) {
            count += p == purpose;
        }
        // A purpose with no rings is allowed and has to be exempted, since 0 has no single bit
        // set. Counts of 1, 2 and 4 pass, 3 does not.
        if (count != 0 && !std::has_single_bit(count)) {
            NIC_LOG_ERR("{}: {} rings of purpose {} is not a power of two, device not created",
                        name, count, ring_purpose_to_str(CryptRingPurpose_s(purpose)));
            return false;
        }
    }
    return true;
}

}    // namespace

// Returns a spec that the caller owns, or nullptr when the rings break the limits. Mandatory keys
// are read with get and no default, which throws if the key is missing or its value can't be
// converted.
crypt_devspec *
CryptDev::ParseConfig (std::pair<const std::string, ptree> entry)
{
    const ptree &val = entry.second;
    auto spec = std::make_unique<crypt_devspec>();
    spec->name = val.get<std::string>("name");
    auto type = val.get_optional<std::string>("type");
    spec->type = type ? str_to_dev_type(*type) : CRYPT_DEV_TYPE_UNKNOWN;
    spec->lif_count = 1;
    spec->adminq_count = 1;
    spec->queue_count = val.get<uint32_t>("queue_count");
    spec->session_count = val.get<uint32_t>("session_count");
    spec->intr_count = val.get<uint32_t>("intr_count", 1);
    // Goes through optional_whole because the field is narrow: a port of 256 falls back to 0
    // instead of being cut to fit.
    spec->pcie_port = optional_whole<uint8_t>(val, "pcie.port", 0);
    spec->pcie_total_vfs = val.get<uint32_t>("pcie.total_vfs", 0);
    spec->hw_ring_depth = optional_whole<uint16_t>(val, "hw_ring_depth", CRYPT_DEFAULT_RING_DEPTH);

    const ptree &rings = val.get_child("rings");
    for (const auto &ring : rings) {
        CryptRingPurpose_s purpose = str_to_ring_purpose(ring.second.get<std::string>("purpose"));
        if (purpose == CRYPT_RING_PURPOSE_UNKNOWN) {
            device_fatal("{}: Unexpected ring purpose {}", spec->name,
                      ring.second.get<std::string>("purpose"));
        }
        uint32_t engine = ring.second.get<uint32_t>("engine");
        // Both numbers are checked before they form the index into ring_purpose below.
        if (engine >= CRYPT_ENGINES) {
            device_fatal("{}: Unexpected request for engine {}", spec->name, engine);
        }
        uint32_t ring_no = ring.second.get<uint32_t>("ring");
        if (ring_no >= CRYPT_RINGS_PER_ENGINE) {
            device_fatal("{}: Unexpected request for ring {} on engine {}", spec->name, ring_no,
                      engine);
        }
        spec->ring_purpose[engine * CRYPT_RINGS_PER_ENGINE + ring_no] = purpose;
        // Counts entries, so a slot named twice counts twice here; rings_within_limits then
        // rejects the whole device.
        spec->hw_ring_count++;
    }
    if (!rings_within_limits(spec->name, rings, *spec)) {
        return nullptr;
    }
    NIC_LOG_DEBUG("Creating crypt device with name: {} ring count {}", spec->name,
                  spec->hw_ring_count);
    return spec.release();
}
