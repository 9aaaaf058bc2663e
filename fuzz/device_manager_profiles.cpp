// The device manager's profiles: the input as a platform or host profile
// and as the host interfaces' MAC file. Every device entry goes through its
// parser (the host's "eth_dev" entries with the MACs the file gave);
// a parser's exception, or a fatal stop of a device that cannot be built,
// is an expected end of that entry. An entry that parses keeps the bounds
// its device is built on.
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "devspawn/mdev.hpp"
#include "fuzz/support.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/eth.hpp"
#include "rareva/fatal_end.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/hostif_macs.hpp"
#include "sdk/json_read.hpp"

namespace {

using ptree = boost::property_tree::ptree;

struct fatal_stop : std::runtime_error {
    fatal_stop() : std::runtime_error("fatal stop") {}
};

[[noreturn]] void
throw_fatal_stop (void)
{
    throw fatal_stop();
}

// Runs one entry's parser; what it throws ends that entry only.
template <typename Parse>
void
each_entry (const ptree &profile, const char *key, Parse parse)
{
    auto entries = profile.get_child_optional(key);
    if (!entries) {
        return;
    }
    for (const auto &entry : *entries) {
        try {
            parse(entry);
        } catch (const std::exception &) {
        }
    }
}

void
parse_eth (const ptree::value_type &entry, std::map<std::string, std::string> *macs)
{
    std::unique_ptr<eth_devspec> spec(Eth::ParseConfig(entry, macs));
    fuzz::expect(spec->cmb_size < 512 && spec->vf_cmb_size < 512);
    fuzz::expect(!Eth::IsPlatformDev(spec->eth_type) || spec->name.size() < MDEV_NAME_LEN);
}

void
check_crypt (const crypt_devspec &spec)
{
    uint32_t named = 0;
    for (uint32_t purpose : spec.ring_purpose) {
        fuzz::expect(purpose < CRYPT_RING_PURPOSE_UNKNOWN);
        named += purpose != CRYPT_RING_PURPOSE_NONE;
    }
    fuzz::expect(spec.hw_ring_count == named);
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    rareva::fatal_end = throw_fatal_stop;
    const std::string path = fuzz::scratch_file(data, size, "profile.json");
    ptree profile;
    try {
        sdk::json_read(path, profile);
    } catch (const std::exception &) {
        return 0;
    }
    std::map<std::string, std::string> macs;
    try {
        rareva::read_hostif_macs(path, &macs);
    } catch (const std::exception &) {
    }
    // Host entries take their MACs from the file, card-side ones their own.
    each_entry(profile, "eth_dev", [&](const auto &entry) { parse_eth(entry, &macs); });
    each_entry(profile, "mnic_dev", [](const auto &entry) { parse_eth(entry, nullptr); });
    each_entry(profile, "crypto_dev", [](const auto &entry) {
        if (std::unique_ptr<crypt_devspec> spec{CryptDev::ParseConfig(entry)}) {
            check_crypt(*spec);
        }
    });
    each_entry(profile, "ftl_dev", [](const auto &entry) {
        delete static_cast<ftl_devspec *>(FtlDev::ParseConfig(entry));
    });
    return 0;
}
