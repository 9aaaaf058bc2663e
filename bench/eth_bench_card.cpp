/*
 * Builds a simulated card for the device-command benchmarks, with its configuration written out as
 * JSON files in a scratch directory. Each getter keeps one static card and runs make_card on it
 * once. make_card prepares the chip, loads the P4+ table maps, writes the profiles, creates the
 * state store, starts a device manager on them and collects the device pointers that the
 * benchmarks use. The environment and files come before the store and the manager, and the device
 * names in the profiles must match those looked up at the end.
 */
#include "eth_bench_card.hpp"

#include <ev.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "card_image.hpp"
#include "chipprog/fresh_chip.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/eth.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

namespace {

constexpr const char *PARTITION = R"({"regions": [
    {"name": "lif_qstate", "size": "16M"}, {"name": "devcmd", "size": "2M"},
    {"name": "rareva", "size": "16M"}, {"name": "eth_cmb", "size": "16M"},
    {"name": "eth_dcache", "size": "1M"}, {"name": "fwupdate", "size": "1M"},
    {"name": "lif_stats", "size": "8M"}, {"name": "cryptodev", "size": "12M"},
    {"name": "tuvel_ring_idx", "size": "4K"}]})";
constexpr const char *PLATFORM_PROFILE = R"({
    "network": {"uplink": [{"port": 1}],
                "mac_addr": {"base": "00:ae:cd:00:00:00", "count": 512}}})";
// The network part is the same as in the plain profile; the name crypto0 is the one make_card
// looks up.
constexpr const char *CRYPT_PLATFORM_PROFILE = R"({
    "network": {"uplink": [{"port": 1}],
                "mac_addr": {"base": "00:ae:cd:00:00:00", "count": 512}},
    "crypto_dev": [{"name": "crypto0", "type": "host", "queue_count": 4, "session_count": 64,
                    "intr_count": 2, "rings": [{"purpose": "gcm_enc", "engine": 0, "ring": 0}]}]})";
constexpr const char *STORE = "devcmd_bench_store";

// An ofstream creates no directories, so the parents are made first; an existing file is
// overwritten.
void
write (const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Device i is named "eth" plus i and gets dev_uuid i + 1, so two devices give eth0 with 1 and eth1
// with 2. make_card looks the devices up by these names.
std::string
host_profile (uint32_t devices)
{
    std::ostringstream out;
    out << R"({"eth_dev": [)";
    for (uint32_t i = 0; i < devices; i++) {
        // The comma goes before every device but the first, as JSON allows none after the last.
        out << (i ? "," : "") << R"({"name": "eth)" << i << R"(", "dev_uuid": )" << i + 1
            << R"(, "type": "host", "pcie": {"port": 0, "pf_spec": {"lif_count": 1,
                "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1},
                "intr_count": 2}}})";
    }
    out << "]}";
    return out.str();
}

// On failure the reason goes to stderr and card.devices is empty, but card.dm and card.loop may
// already be set, so callers should test the device list.
bool
make_card (eth_bench_card &card, uint32_t devices, bool crypt)
{
    use_card_image(crypt ? "crypto_devcmd_bench.img" : "devcmd_roundtrip_bench.img");
    // An empty string means success; otherwise it holds the error text.
    const std::string chip = chipprog::fresh_chip(CONF_DIR);
    if (!chip.empty()) {
        std::cerr << "fresh chip: " << chip << std::endl;
        return false;
    }
    p4pd_cfg_t rx = {"vamir/rxdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                     CONF_DIR};
    p4pd_cfg_t tx = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                     CONF_DIR};
    if (p4pluspd_rxdma_init(&rx) != P4PD_SUCCESS || p4pluspd_txdma_init(&tx) != P4PD_SUCCESS) {
        std::cerr << "the P4+ table maps did not load" << std::endl;
        return false;
    }
    const char *tmp = getenv("TMPDIR");
    const std::filesystem::path dir =
        std::filesystem::path(tmp ? tmp : "/tmp") /
        (crypt ? "crypto_devcmd_bench.conf" : "devcmd_roundtrip_bench.conf");
    // Files left by an earlier run go first, so the card starts from this run's files alone.
    std::filesystem::remove_all(dir);
    // The directories agree with the pipeline name, ASIC type and memory size of 8 set below;
    // change them together.
    write(dir / "vamir/vesk/8g/hbm_mem.json", PARTITION);
    write(dir / "vamir/vesk/8g/platform_device.json",
          crypt ? CRYPT_PLATFORM_PROFILE : PLATFORM_PROFILE);
    write(dir / "host.json", host_profile(devices));
    // The last argument replaces an inherited value. This has to precede the creation of the
    // store.
    setenv("SHMSTORE_DIR", dir.c_str(), 1);

    auto *catalog = new sdk::lib::catalog{};
    catalog->memory_size = 8;
    catalog->asics[0].type = sdk::lib::CATALOG_ASIC_TYPE_VESK;
    catalog->board_type = "Bench Board";
    sdk::lib::shmstore *store = sdk::lib::shmstore::factory();
    if (store->create(STORE, 16 << 20) != sdk::SDK_RET_OK) {
        std::cerr << "no state store" << std::endl;
        return false;
    }
    auto *cfg = new devicemgr_cfg_s{};
    cfg->platform = sdk::platform::PLATFORM_TYPE_SIM;
    cfg->cfg_path = dir.string();
    cfg->mgmt_mode = 1;
    cfg->pipeline = "vamir";
    cfg->catalog = catalog;
    cfg->backup_store = store;
    // The manager and the caller share this loop, so a benchmark can drive the manager's events
    // through card.loop.
    card.loop = ev_loop_new(0);
    cfg->loop = card.loop;
    card.dm = new DeviceManager(cfg);
    card.dm->PlatformInit(cfg);
    // Only the crypto card loads this profile here, since it declares crypto0. The path is read
    // from the manager after PlatformInit.
    if (crypt && card.dm->LoadPlatformDevProfile(card.dm->platform_profile_path) != sdk::SDK_RET_OK) {
        std::cerr << "the platform profile did not load" << std::endl;
        return false;
    }
    if (card.dm->LoadHostDevProfile((dir / "host.json").string(), "") != sdk::SDK_RET_OK) {
        std::cerr << "the host profile did not load" << std::endl;
        return false;
    }
    for (uint32_t i = 0; i < devices; i++) {
        // The cast is unchecked and relies on host_profile declaring these names as Ethernet
        // devices.
        auto *eth = static_cast<Eth *>(card.dm->GetDevice("eth" + std::to_string(i)));
        if (eth == nullptr) {
            std::cerr << "no device eth" << i << std::endl;
            // A partial list would pass for a finished card: if eth5 were absent, the five devices
            // already collected are dropped.
            card.devices.clear();
            return false;
        }
        eth->SetFwStatus(true, false);
        card.devices.push_back(eth);
    }
    card.crypt = crypt ? static_cast<CryptDev *>(card.dm->GetDevice("crypto0")) : nullptr;
    if (crypt && card.crypt == nullptr) {
        std::cerr << "no device crypto0" << std::endl;
        card.devices.clear();
        return false;
    }
    return true;
}

}    // namespace

eth_bench_card &
eth_bench_card_get (void)
{
    static eth_bench_card card{};
    // Initialising this static runs make_card exactly once, after card itself exists. A failed
    // attempt is not repeated; later calls return the same empty card.
    static const bool made = make_card(card, ETH_BENCH_DEVICES, false);
    (void)made;
    return card;
}

eth_bench_card &
eth_crypt_bench_card_get (void)
{
    static eth_bench_card card{};
    static const bool made = make_card(card, 1, true);
    (void)made;
    return card;
}
