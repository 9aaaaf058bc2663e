// Device commands as a host driver writes them: the first byte picks where
// they go (an Ethernet PF's or VF's command page, the crypto device's
// page, a pass-through VF's message through its PF's page, or the
// descriptors of the Ethernet PF's admin queue in host memory), the rest
// is a run of commands, each 64 bytes and its request data (a 16-bit
// length, then the bytes). Each is posted as a driver posts it (data,
// command, done cleared, doorbell) and the device manager's loop serves it;
// admin-queue commands are written into the ring and the producer index
// advanced. What must hold: every posted command is served, the doorbell
// cleared and done set, whatever it says, and nothing outside what it
// addresses breaks. One device manager serves every input; the devices are
// reset (as by a bus reset) between inputs.
#include <ev.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "adminq/adminq.hpp"
#include "card_devices.hpp"
#include "devq/devq.hpp"
#include "hostmem/hostmem.hpp"
#include "hostsim/kyv_vf.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/crypt_if.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/kyv_dev.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"

namespace {

enum target_e : uint8_t { TO_ETH_PF, TO_ETH_VF, TO_CRYPT, TO_KYV_VF, TO_ETH_ADMINQ, TARGETS };

constexpr size_t MAX_COMMANDS = 8;
constexpr uint32_t BUS_RESET = 1;
constexpr uint64_t HOST_RING = 0x100000;
constexpr uint64_t HOST_CQ = 0x110000;
constexpr uint8_t RING_SIZE = 4;
constexpr uint8_t LIF_INIT = 21;
constexpr uint64_t KYV_BLOB = 0x40000;    // where a VF_INIT's blob lies in the PF's host memory

std::string
host_pf (const std::string &name, uint32_t vfs, const std::string &vf_type)
{
    return R"({"name": ")" + name + R"(", "dev_uuid": 1, "type": "host",
        "network": {"uplink": 1},
        "pcie": {"port": 0, "total_vfs": )" + std::to_string(vfs) + vf_type + R"(,
          "pf_spec": {"lif_count": 2, "intr_count": 8,
                      "lif_spec": {"rxq_count": 4, "txq_count": 4, "adminq_count": 1}},
          "vf_spec": {"lif_count": 1, "intr_count": 4,
                      "lif_spec": {"rxq_count": 2, "txq_count": 2, "adminq_count": 1}}}})";
}

constexpr const char *CRYPT_ENTRY = R"({"name": "crypto0", "type": "host",
    "queue_count": 4, "session_count": 16, "intr_count": 2, "hw_ring_depth": "64",
    "rings": [{"purpose": "gcm_enc", "engine": 0, "ring": 0},
              {"purpose": "gcm_dec", "engine": 3, "ring": 7}]})";

struct card_s {
    fuzz::card_devices card;
    Eth *pf = nullptr;
    Eth *vf = nullptr;
    Eth *kyv_pf = nullptr;
    CryptDev *crypt = nullptr;
    std::vector<Device *> all;
};

card_s &
the_card (void)
{
    static card_s *c = [] {
        auto *made = new card_s;
        fuzz::card_devices &card = made->card;
        card.start_manager();
        card.load(std::string(R"({"crypto_dev": [)") + CRYPT_ENTRY + "]}",
                  R"({"eth_dev": [)" + host_pf("eth0", 2, "") + ", " +
                      host_pf("eth1", 2, R"(, "vf_type": "kyv")") + "]}");
        card.hal_up();
        DeviceManager &dm = card.dm();
        made->pf = static_cast<Eth *>(dm.GetDevice("eth0"));
        made->vf = static_cast<Eth *>(dm.GetDevice("eth0_vf_0"));
        made->kyv_pf = static_cast<Eth *>(dm.GetDevice("eth1"));
        made->crypt = static_cast<CryptDev *>(dm.GetDevice("crypto0"));
        fuzz::expect(made->pf && made->vf && made->kyv_pf && made->crypt &&
                     dm.GetDevice("eth1_kyv_0") != nullptr);
        for (DeviceType type : {ETH, KYV, CRYPT}) {
            for (Device *d : dm.GetDevicesByType(type)) {
                made->all.push_back(d);
            }
        }
        return made;
    }();
    return *c;
}

struct command_s {
    uint8_t cmd[sizeof(vorta_dev_cmd)];
    std::span<const uint8_t> data;
};

std::vector<command_s>
commands_of (const uint8_t *data, size_t size)
{
    std::vector<command_s> out;
    while (size >= sizeof(vorta_dev_cmd) && out.size() < MAX_COMMANDS) {
        command_s c;
        memcpy(c.cmd, data, sizeof(c.cmd));
        data += sizeof(c.cmd);
        size -= sizeof(c.cmd);
        uint16_t len = 0;
        if (size >= 2) {
            memcpy(&len, data, 2);
            data += 2;
            size -= 2;
        }
        len = static_cast<uint16_t>(std::min<size_t>(len, size));
        c.data = {data, len};
        data += len;
        size -= len;
        out.push_back(c);
    }
    return out;
}

// Posts on the page as a driver does and lets the loop serve it.
void
post (vorta_dev_cmd_regs &regs, const uint8_t *cmd, std::span<const uint8_t> data,
      struct ev_loop *loop)
{
    if (!data.empty()) {
        memcpy(regs.data, data.data(), std::min<size_t>(data.size(), sizeof(regs.data)));
    }
    memcpy(&regs.cmd, cmd, sizeof(regs.cmd));
    devcmd_post(regs);
    ev_run(loop, EVRUN_NOWAIT);
    fuzz::expect(devcmd_load(regs.doorbell) == 0 && devcmd_load(regs.done) == 1);
}

// LIF 0's admin queue set up as LIF_INIT and Q_INIT set it up, with the
// driver's rings in the function's host memory, the commands in its ring
// and the doorbell rung once.
void
run_admin_queue (Eth &pf, const std::vector<command_s> &cmds)
{
    EthLif *lif = pf.GetLifByIndex(0);
    fuzz::expect(lif != nullptr && lif->adminq != nullptr);
    static const uint64_t qstates = pf.rareva_region->alloc(3 * AdminQ::QSTATE_SIZE, 64);
    fuzz::expect(qstates != 0);
    if (!lif->adminq->InitService(&lif->lif_pstate->adminq, 0, 0, 0, qstates,
                                  qstates + AdminQ::QSTATE_SIZE, nullptr, true) ||
        !lif->adminq->Init(HOST_RING, HOST_CQ, RING_SIZE, qstates + 2 * AdminQ::QSTATE_SIZE, 0,
                           0, 0, 0, true, false, false)) {
        return;
    }
    const uint64_t ring = hostmem::tagged_addr(HOST_RING, uint16_t(pf.dev_resources.lif_base));
    const size_t n = std::min<size_t>(cmds.size(), (1u << RING_SIZE) - 1);
    for (size_t i = 0; i < n; i++) {
        fuzz::expect(hostmem::write(ring + i * AdminQ::CMD_SIZE, cmds[i].cmd, AdminQ::CMD_SIZE) ==
                     sdk::SDK_RET_OK);
    }
    devq::qstate_set_p_index(qstates + 2 * AdminQ::QSTATE_SIZE, uint16_t(n));
    lif->adminq->Flush();
}

// Every device as after a bus reset, its firmware running again.
void
reset_all (card_s &c)
{
    for (Device *d : c.all) {
        d->PcieResetEventHandler(BUS_RESET);
    }
    vorta_dev_cmd reset{};
    reset.opcode = VOCRY_CMD_RESET;
    vorta_dev_cmd_comp comp{};
    uint8_t data[VORTA_DEV_CMD_DATA_SIZE] = {};
    c.crypt->CmdHandler(&reset, data, &comp, data);
    for (Eth *eth : {c.pf, c.vf, c.kyv_pf}) {
        if (!eth->GetFwState()) {
            eth->SetFwStatus(true, false);
        }
    }
    hostmem::clear();
    c.card.api().calls.clear();
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    card_s &c = the_card();
    if (size == 0) {
        return 0;
    }
    const auto target = static_cast<target_e>(data[0] % TARGETS);
    const std::vector<command_s> cmds = commands_of(data + 1, size - 1);
    struct ev_loop *loop = c.card.loop();
    switch (target) {
    case TO_ETH_PF:
    case TO_ETH_VF:
        for (const command_s &cmd : cmds) {
            post(*(target == TO_ETH_PF ? c.pf : c.vf)->devcmd, cmd.cmd, cmd.data, loop);
        }
        break;
    case TO_CRYPT:
        for (const command_s &cmd : cmds) {
            post(c.crypt->Page()->devcmd, cmd.cmd, cmd.data, loop);
        }
        break;
    case TO_KYV_VF: {
        // The PF's driver is up first: its LIF's copy engine reaches host
        // memory. Each message has the VF index in its first byte and the
        // record after it; its data is both the page's and the blob.
        vorta_dev_cmd init{};
        init.opcode = LIF_INIT;
        post(*c.kyv_pf->devcmd, reinterpret_cast<const uint8_t *>(&init), {}, loop);
        const auto pf_lif = uint16_t(c.kyv_pf->GetLifByIndex(0)->hal_lif_info.lif_id);
        for (const command_s &cmd : cmds) {
            const vorta_dev_cmd msg = hostsim::kyv_message(
                cmd.cmd[0] % 3, std::span<const uint8_t>(cmd.cmd + 1, sizeof(cmd.cmd) - 1));
            if (!cmd.data.empty()) {
                hostmem::write(hostmem::tagged_addr(KYV_BLOB, pf_lif), cmd.data.data(),
                               cmd.data.size());
            }
            post(*c.kyv_pf->devcmd, reinterpret_cast<const uint8_t *>(&msg), cmd.data, loop);
        }
        break;
    }
    case TO_ETH_ADMINQ:
        run_admin_queue(*c.pf, cmds);
        break;
    case TARGETS:
        break;
    }
    reset_all(c);
    return 0;
}
