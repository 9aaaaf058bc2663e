// The records a device's next process reads at a restart, as the earlier
// process left them in the state store: the first byte picks the device
// (an Ethernet PF with its LIFs, taken over by a hitless start; the crypto
// device with its LIF and shared LIF, taken over by a stateful start; or a
// record carried from one process's store into the next one's across a
// change of version), the rest is laid over its records in the store, one
// after another from their first byte (each keeps what the input does not
// reach). The earlier process is a device manager that brought the
// devices up once, a driver having initialised their LIFs; each input
// gets a new manager that restores the devices from the records, runs the
// upgrade's sync and service start (or HAL up) over them and ends. What
// must hold: the restore takes the records or refuses them (a fatal stop
// or an assertion of the start, or the refusal of a record of the wrong
// size, is an expected end), and nothing breaks on the way.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "card_devices.hpp"
#include "eth/eth_pstate.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/crypt_if.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif_pstate.hpp"
#include "rareva/fatal_end.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/ftl_lif.hpp"
#include "rareva/module_version.hpp"
#include "rareva/offload_pstate.hpp"
#include "rareva/upgrade_event.hpp"
#include "sdk/lib/shmmgr/shmmgr.hpp"

namespace {

enum device_e : uint8_t { ETH_PF, CRYPTO, CARRIED, DEVICES };

constexpr uint8_t LIF_INIT = 21;
constexpr char NEXT_STORE[] = "fuzz_next_store";
// Versions of one record layout, and of another.
constexpr uint64_t SAME_LAYOUT = (uint64_t(0x00010001) << 32) | 0x00010002;
constexpr uint64_t NEW_LAYOUT = (uint64_t(0x00010001) << 32) | 0x00020001;

constexpr const char *CRYPT_ENTRY = R"({"name": "crypto0", "type": "host",
    "queue_count": 4, "session_count": 16, "intr_count": 2, "hw_ring_depth": "64",
    "rings": [{"purpose": "gcm_enc", "engine": 0, "ring": 0},
              {"purpose": "gcm_dec", "engine": 3, "ring": 7}]})";
constexpr const char *ETH_ENTRY = R"({"name": "eth0", "dev_uuid": 1, "type": "host",
    "network": {"uplink": 1},
    "pcie": {"port": 0, "total_vfs": 0,
      "pf_spec": {"lif_count": 2, "intr_count": 8,
                  "lif_spec": {"rxq_count": 4, "txq_count": 4, "adminq_count": 1}}}})";

struct fatal_stop : std::runtime_error {
    fatal_stop() : std::runtime_error("fatal stop") {}
};

[[noreturn]] void
throw_fatal_stop (void)
{
    throw fatal_stop();
}

// A record the start asserts on ends the start, as a fatal stop does.
int
assertion_stops (uint32_t, sdk::types::trace_level_e, const char *format, ...)
{
    if (strstr(format, "ASSERT FAILURE") != nullptr) {
        throw fatal_stop();
    }
    return 0;
}

struct record_s {
    std::string name;
    std::vector<uint8_t> pristine;
};

struct earlier_s {
    fuzz::card_devices card;
    eth_dev_res_t eth_res{};
    eth_devspec eth_spec;
    eth_vf_attrs_t eth_vf{};
    crypt_dev_res_t crypt_res{};
    crypt_devspec crypt_spec;
    std::vector<record_s> eth_records, crypt_records;
};

// Every segment of the store, as its file holds it.
std::map<std::string, std::vector<uint8_t>>
store_records (void)
{
    std::map<std::string, std::vector<uint8_t>> out;
    const std::string path = sdk::lib::shmstore::backing_path(fuzz::CARD_STORE);
    // Kept: the manager's end would remove the store.
    static auto *const views = new std::vector<sdk::lib::shmmgr *>;
    sdk::lib::shmmgr *mgr = sdk::lib::shmmgr::factory(path.c_str(), 0, sdk::lib::shm_mode_open_readonly);
    views->push_back(mgr);
    mgr->segment_walk(&out, [](void *ctxt, const char *name, size_t size, void *block) {
        auto *bytes = static_cast<const uint8_t *>(block);
        (*static_cast<std::map<std::string, std::vector<uint8_t>> *>(ctxt))[name] =
            std::vector<uint8_t>(bytes, bytes + size);
    });
    return out;
}

// The earlier process: the devices brought up, their LIFs initialised by a
// driver, what a restart keeps of them taken, and the process gone.
earlier_s &
earlier (void)
{
    static earlier_s *e = [] {
        auto *made = new earlier_s;
        rareva::fatal_end = throw_fatal_stop;
        fuzz::card_devices &card = made->card;
        card.start_manager();
        card.load(std::string(R"({"crypto_dev": [)") + CRYPT_ENTRY + "]}",
                  std::string(R"({"eth_dev": [)") + ETH_ENTRY + "]}");
        card.hal_up();
        auto *eth = static_cast<Eth *>(card.dm().GetDevice("eth0"));
        auto *crypt = static_cast<CryptDev *>(card.dm().GetDevice("crypto0"));
        fuzz::expect(eth != nullptr && crypt != nullptr);
        uint8_t data[VORTA_DEV_CMD_DATA_SIZE] = {};
        vorta_dev_cmd init{};
        init.opcode = LIF_INIT;
        vorta_dev_cmd_comp comp{};
        fuzz::expect(eth->CmdHandler(&init, data, &comp, data) == VORTA_RC_SUCCESS);
        init.opcode = VOCRY_CMD_LIF_INIT;
        fuzz::expect(crypt->CmdHandler(&init, data, &comp, data) == VORTA_RC_SUCCESS);
        made->eth_res = eth->dev_resources;
        made->eth_spec = *eth->spec;
        made->eth_vf = eth->vf_attrs;
        made->crypt_res = crypt->Res();
        made->crypt_spec = crypt->Spec();
        card.stop_manager();
        // The crypto device's records are the ones the Ethernet PF's name
        // does not begin.
        for (const auto &[name, bytes] : store_records()) {
            (name.rfind("eth0", 0) == 0 ? made->eth_records : made->crypt_records)
                .push_back({name, bytes});
        }
        fuzz::expect(!made->eth_records.empty() && !made->crypt_records.empty());
        return made;
    }();
    return *e;
}

// The input laid over the records, each from its first byte.
void
lay_over (sdk::lib::shmstore *store, const std::vector<record_s> &records, const uint8_t *data,
          size_t size)
{
    for (const record_s &r : records) {
        auto *seg = static_cast<uint8_t *>(store->open_segment(r.name.c_str()));
        if (seg == nullptr || store->segment_size(r.name.c_str()) != r.pristine.size()) {
            continue;
        }
        memcpy(seg, r.pristine.data(), r.pristine.size());
        const size_t n = std::min(size, r.pristine.size());
        memcpy(seg, data, n);
        data += n;
        size -= n;
    }
}

void
restart_eth (earlier_s &e)
{
    fuzz::card_devices &card = e.card;
    eth_dev_res_t res = e.eth_res;
    eth_devspec spec = e.eth_spec;
    eth_vf_attrs_t vf = e.eth_vf;
    EthDevInfo info{&res, &spec, &vf};
    card.dm().RestoreDeviceHitless(ETH, &info);
    DeviceManager::hitless_upg_signal(UPG_EVENT_SYNC);
    if (auto *eth = static_cast<Eth *>(card.dm().GetDevice("eth0"))) {
        eth->HitlessUpgHandler(UPG_EVENT_SERVICE_START);
    }
}

void
restart_crypt (earlier_s &e)
{
    crypt_dev_res_t res = e.crypt_res;
    // The restored device owns the spec.
    CryptDevInfo info{&res, new crypt_devspec(e.crypt_spec)};
    crypt_dev_restore(e.card.dm(), &info, true);
    e.card.hal_up();
}

// Each record, as the input says the earlier process left it (of the
// input's length), carried into the next process's store on a change of
// layout and checked on the same layout.
void
carry (earlier_s &e, const uint8_t *data, size_t size)
{
    sdk::lib::shmstore *from = e.card.store();
    // One next store for the run (a store's mapping outlives it): after the
    // first input the records are there already, as after an earlier try.
    static sdk::lib::shmstore *const to = [] {
        sdk::lib::shmstore *made = sdk::lib::shmstore::factory();
        sdk::lib::shmstore::remove(NEXT_STORE);
        fuzz::expect(made->create(NEXT_STORE, 1 << 20) == sdk::SDK_RET_OK);
        return made;
    }();
    const size_t len = size == 0 ? 1 : size;
    for (const char *name : {"eth0", "eth0_lif", "crypto0", "ftl", "ftl_lif"}) {
        void *seg = from->create_segment(name, len, 0);
        fuzz::expect(seg != nullptr);
        memcpy(seg, data, size);
    }
    for (uint64_t version : {SAME_LAYOUT, NEW_LAYOUT}) {
        const sdk::types::module_version_s eth_curr = sdk::types::module_version_current(version);
        const sdk::types::module_version_s eth_prev = sdk::types::module_version_previous(version);
        const module_version_t curr = module_version_curr(version);
        const module_version_t prev = module_version_prev(version);
        try {
            ethdev_pstate_v1_s::xform("eth0", eth_curr, eth_prev, to, from);
        } catch (const fatal_stop &) {
        }
        try {
            ethlif_pstate_v1_s::xform("eth0_lif", eth_curr, eth_prev, to, from);
        } catch (const fatal_stop &) {
        }
        try {
            cryptdev_pstate_v1_s::xform("crypto0", curr, prev, to, from);
        } catch (const fatal_stop &) {
        }
        try {
            ftldev_pstate_v1_s::xform("ftl", curr, prev, to, from);
        } catch (const fatal_stop &) {
        }
        try {
            ftllif_pstate_v1_s::xform("ftl_lif", curr, prev, to, from);
        } catch (const fatal_stop &) {
        }
    }
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    earlier_s &e = earlier();
    sdk::lib::logger::trace_cb_ = assertion_stops;
    if (size == 0) {
        return 0;
    }
    const auto device = static_cast<device_e>(data[0] % DEVICES);
    data++;
    size--;
    if (device == CARRIED) {
        carry(e, data, size);
        return 0;
    }
    fuzz::card_devices &card = e.card;
    card.cfg().restore_store = card.store();
    card.cfg().module_version = SAME_LAYOUT;
    lay_over(card.store(), device == ETH_PF ? e.eth_records : e.crypt_records, data, size);
    card.start_manager();
    try {
        if (device == ETH_PF) {
            restart_eth(e);
        } else {
            restart_crypt(e);
        }
    } catch (const std::exception &) {
        // A fatal stop of the start, or a hitless start without its record.
    }
    card.stop_manager();
    return 0;
}
