// The forwarder over the pipeline's tables, as the agent programs them.
#include "pktengine/forward.hpp"

#include <algorithm>
#include <cstring>

#include "pipeline_access.hpp"
#include "rss_read.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/table/met.hpp"
#include "table_snapshot.hpp"
#include "vamir/p4pd_records.hpp"

namespace pktengine {

namespace {

constexpr size_t ETH_HEADER = 14;
constexpr size_t ETH_TAGGED_HEADER = 18;
constexpr uint16_t ETH_TYPE_VLAN = 0x8100;
constexpr uint16_t VLAN_ID_MASK = 0x0FFF;
// The lowest bit of a MAC's first byte marks a group address; broadcast has it set too.
constexpr uint8_t MAC_MULTICAST_BIT = 0x01;

// The traffic-manager port by which packets reach the host's rings.
constexpr uint32_t TM_PORT_DMA = 5;

// The replication table as the agent lays it out in card memory.
constexpr const char *MET_REGION = "mcast_repl";
constexpr uint32_t MET_TABLE_ID = 49;
constexpr uint32_t MET_NUM_ENTRIES = 65536;
constexpr uint32_t MET_REPL_PER_ENTRY = 7;
constexpr uint32_t MET_REPL_DATA_SIZE = 8;
// A replication's lport: bits 50-60 of its little-endian word.
constexpr uint32_t REPL_LPORT_SHIFT = 50;
constexpr uint64_t REPL_LPORT_MASK = 0x7FF;

// A segment's lists follow its replicate_idx in this order.
enum segment_list_e : uint32_t { LIST_BCAST = 0, LIST_UNKNOWN_MCAST = 1, LIST_UNKNOWN_UCAST = 2 };

// These tables are read by index, so the key arguments are null. The record is cleared first so
// that it holds no stale stack bytes.
template <typename Record>
bool
read_index_entry (uint32_t table_id, uint32_t index, Record *data)
{
    *data = {};
    return p4pd_global_entry_read(table_id, index, nullptr, nullptr, data, nullptr, false) ==
           P4PD_SUCCESS;
}

uint16_t
be16 (const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Reads bytes 12 and 13, so the caller must have checked for a whole Ethernet header.
bool
tagged (const uint8_t *frame)
{
    return be16(frame + 12) == ETH_TYPE_VLAN;
}

// Where the source's frames enter: its lport, segment and VRF.
struct ingress_s {
    // Kept so that forward can leave out copies that would return to the source.
    uint32_t src_lport;
    // This and rmac_vrf start as the LIF's own values and are replaced when enter_vlan finds a
    // mapping.
    uint32_t l2seg;
    uint32_t rmac_vrf;
    // Where unknown unicast goes when skip_ukuc_repl is set; 0 means it goes nowhere.
    uint32_t pinned_lport;
    bool skip_ukuc_repl;
};

// Owns the replication table and destroys it at the end. The MAC and VLAN tables are looked up in
// snapshots that are refreshed before use, which is why the methods using them are not const.
class forwarder_impl : public forwarder {
public:
    explicit forwarder_impl(sdk::table::met *met) :
        met_(met), rmacs_(P4TBL_ID_REGISTERED_MAC, P4TBL_ID_REGISTERED_MAC_OTCAM),
        vlans_(P4TBL_ID_VLAN_MAPPING, P4TBL_ID_VLAN_MAPPING_OTCAM)
    {
    }
    ~forwarder_impl() override { sdk::table::met::destroy(met_); }

    std::vector<destination_s> forward(const source_s &src, const uint8_t *frame,
                                       size_t len) override;
    bool rss(uint32_t lif, rss_params_s *params) override { return lif_rss_read(lif, params); }

private:
    bool ingress(const source_s &src, ingress_s *in) const;
    void enter_vlan(const uint8_t *frame, ingress_s *in);
    std::vector<uint32_t> destination_lports(const ingress_s &in, const uint8_t *dmac);
    void add_list(uint32_t l2seg, segment_list_e list, std::vector<uint32_t> *lports) const;
    void add_replications(uint32_t list, std::vector<uint32_t> *lports) const;
    bool egress(uint32_t lport, destination_s *dst) const;

    sdk::table::met *met_;
    table_snapshot rmacs_;
    table_snapshot vlans_;
};

bool
forwarder_impl::ingress (const source_s &src, ingress_s *in) const
{
    lif_mapping_actiondata_t entry;
    if (!read_index_entry(P4TBL_ID_LIF_MAPPING, src.id, &entry)) {
        return false;
    }
    // The entry must match the side the frame came from: an uplink entry is refused for a host
    // source, and a host entry for an uplink source.
    const auto &m = entry.action_params.lif_mapping;
    // No lport is 0: an entry never written or cleared is no source.
    if (m.src_lport == 0 || (m.uplink != 0) == src.from_host) {
        return false;
    }
    *in = {m.src_lport, m.l2seg, m.rmac_vrf, m.pinned_lport, m.skip_ukuc_repl != 0};
    return true;
}

// An untagged frame is of VLAN 0, the LIFs' native VLAN, whose segment the
// agent maps like any other.
void
forwarder_impl::enter_vlan (const uint8_t *frame, ingress_s *in)
{
    // A failed refresh or a missing mapping is no error: the frame stays in the segment and VRF of
    // its LIF.
    if (!vlans_.refresh()) {
        return;
    }
    vlan_mapping_swkey_t key = {};
    // The mask drops the priority bits: tag bytes 0x20 0x64 give 0x2064, and so VLAN 0x064, which
    // is 100.
    key.vlan_id = tagged(frame) ? be16(frame + 14) & VLAN_ID_MASK : 0;
    key.l2seg = static_cast<uint16_t>(in->l2seg);
    const uint8_t *hit = vlans_.lookup(&key);
    if (hit == nullptr) {
        return;
    }
    vlan_mapping_actiondata_t data;
    memcpy(&data, hit, sizeof(data));
    in->l2seg = data.action_params.vlan_mapping.l2seg;
    in->rmac_vrf = data.action_params.vlan_mapping.rmac_vrf;
}

// The result may hold duplicates, the source's own lport or lports without an output; forward
// filters them.
std::vector<uint32_t>
forwarder_impl::destination_lports (const ingress_s &in, const uint8_t *dmac)
{
    std::vector<uint32_t> lports;
    static constexpr uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Tested first because a broadcast address also has the multicast bit and would otherwise
    // reach the unknown multicast list.
    if (memcmp(dmac, BROADCAST, sizeof(BROADCAST)) == 0) {
        add_list(in.l2seg, LIST_BCAST, &lports);
        return lports;
    }
    registered_mac_swkey_t key = {};
    // The key holds the MAC least significant byte first.
    for (uint32_t i = 0; i < sizeof(key.hdr_ethernet_1_dstAddr); i++) {
        // For 00:11:22:33:44:55, key byte 0 is 0x55 and byte 5 is 0x00.
        key.hdr_ethernet_1_dstAddr[i] = dmac[sizeof(key.hdr_ethernet_1_dstAddr) - 1 - i];
    }
    key.metadata_classic_nic_rmac_vrf = static_cast<uint16_t>(in.rmac_vrf);
    // A snapshot that cannot be refreshed counts as a miss, so the frame is treated as having an
    // unknown address.
    const uint8_t *hit = rmacs_.refresh() ? rmacs_.lookup(&key) : nullptr;
    if (hit != nullptr) {
        registered_mac_actiondata_t data;
        memcpy(&data, hit, sizeof(data));
        const auto &r = data.action_params.registered_mac;
        // With multicast_en set, dst_lport is not an lport but the index of a replication list.
        if (r.multicast_en) {
            add_replications(r.dst_lport, &lports);
        } else {
            lports.push_back(r.dst_lport);
        }
    } else if (dmac[0] & MAC_MULTICAST_BIT) {
        add_list(in.l2seg, LIST_UNKNOWN_MCAST, &lports);
    } else if (!in.skip_ukuc_repl) {
        add_list(in.l2seg, LIST_UNKNOWN_UCAST, &lports);
    } else if (in.pinned_lport != 0) {
        lports.push_back(in.pinned_lport);
    }
    return lports;
}

void
forwarder_impl::add_list (uint32_t l2seg, segment_list_e list,
                          std::vector<uint32_t> *lports) const
{
    l2seg_actiondata_t entry;
    // Segment 0 is never made; a segment not written has no lists.
    if (l2seg == 0 || !read_index_entry(P4TBL_ID_L2SEG, l2seg, &entry)) {
        return;
    }
    // With a replicate_idx of 100, broadcast uses list 100, unknown multicast 101 and unknown
    // unicast 102.
    add_replications(entry.action_params.l2seg.replicate_idx + list, lports);
}

void
forwarder_impl::add_replications (uint32_t list, std::vector<uint32_t> *lports) const
{
    std::vector<std::vector<uint8_t>> reps;
    // A list that cannot be read adds no destinations; those already collected stay.
    if (met_->read_replications(list, &reps) != sdk::SDK_RET_OK) {
        return;
    }
    for (const auto &r : reps) {
        uint64_t word = 0;
        // Builds the little-endian word byte by byte, whatever the CPU's byte order. Entries
        // shorter than 8 bytes leave the upper bytes 0.
        for (size_t i = 0; i < r.size() && i < sizeof(word); i++) {
            word |= uint64_t(r[i]) << (8 * i);
        }
        // If byte 6 is 0x14 and the rest are 0, the word is 20 << 48, which equals 5 << 50, so the
        // lport is 5.
        lports->push_back(static_cast<uint32_t>((word >> REPL_LPORT_SHIFT) & REPL_LPORT_MASK));
    }
}

bool
forwarder_impl::egress (uint32_t lport, destination_s *dst) const
{
    output_mapping_actiondata_t entry;
    // The action is checked because the parameters are read below as those of output_mapping_a.
    if (lport == 0 || !read_index_entry(P4TBL_ID_OUTPUT_MAPPING, lport, &entry) ||
        entry.action_id != OUTPUT_MAPPING_OUTPUT_MAPPING_A_ID) {
        return false;
    }
    const auto &o = entry.action_params.output_mapping_a;
    // An entry without ports (never written, or cleared) sends nowhere.
    if (o.nports == 0) {
        return false;
    }
    // The first egress port decides the kind of destination. Only the LIF or the uplink port is
    // filled in; the other is 0.
    const bool to_host = o.egress_port1 == TM_PORT_DMA;
    *dst = {to_host, to_host ? o.dst_lif : 0u, to_host ? 0u : o.egress_port1, o.vlan_strip != 0};
    return true;
}

std::vector<destination_s>
forwarder_impl::forward (const source_s &src, const uint8_t *frame, size_t len)
{
    std::vector<destination_s> out;
    ingress_s in;
    // The order matters: tagged may look at bytes 12 and 13 only once 14 bytes are known to be
    // there. A tagged frame then needs 18, since enter_vlan reads the tag.
    if (frame == nullptr || len < ETH_HEADER || (tagged(frame) && len < ETH_TAGGED_HEADER) ||
        !ingress(src, &in)) {
        return out;
    }
    enter_vlan(frame, &in);
    std::vector<uint32_t> lports = destination_lports(in, frame);
    std::vector<uint32_t> done;
    for (uint32_t lport : lports) {
        // One copy per lport, none back to where the frame came from.
        if (lport == in.src_lport || std::find(done.begin(), done.end(), lport) != done.end()) {
            continue;
        }
        // Marked before egress is tried, so an lport without an output is not looked up again when
        // it is repeated.
        done.push_back(lport);
        destination_s dst;
        // A second guard for host sources: an lport other than the source's may still lead to the
        // LIF that sent the frame.
        if (egress(lport, &dst) && !(src.from_host && dst.to_host && dst.lif == src.id)) {
            out.push_back(dst);
        }
    }
    return out;
}

sdk::table::met *
replication_table (void)
{
    auto *mpart = sdk::platform::utils::mpartition::get_instance();
    // A missing partition map gives the same invalid address as an unknown region, so mpart is not
    // null once the check below has passed.
    uint64_t start = mpart ? mpart->start_addr(MET_REGION)
                           : sdk::platform::utils::INVALID_MEM_ADDRESS;
    if (start == sdk::platform::utils::INVALID_MEM_ADDRESS) {
        return nullptr;
    }
    return sdk::table::met::factory("replication_table", MET_TABLE_ID, start,
                                    mpart->start_offset(MET_REGION), MET_NUM_ENTRIES,
                                    MET_REPL_PER_ENTRY, MET_REPL_DATA_SIZE);
}

}    // namespace

forwarder::~forwarder() = default;

// Pipeline access is set up before anything else, and null is returned if that or the replication
// table fails. The new forwarder takes over the table.
std::unique_ptr<forwarder>
forwarder::factory (void)
{
    if (!pipeline_access_init()) {
        return nullptr;
    }
    sdk::table::met *met = replication_table();
    if (met == nullptr) {
        return nullptr;
    }
    return std::make_unique<forwarder_impl>(met);
}

}    // namespace pktengine
