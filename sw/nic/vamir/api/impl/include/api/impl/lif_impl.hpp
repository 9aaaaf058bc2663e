// A LIF's implementation object: what the LIF store keys it by (its object
// key with a key byte, and its id), the LIF's settings, and the operations
// by which the device API programs it into the pipeline.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "api/impl/impl_base.hpp"
#include "sdk/platform/devapi/lif_info.hpp"
#include "api/qdx_obj_key.hpp"
#include "api/qdx_lif.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/ht/ht.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::qos {

// type 1: the rate counts packets; rate 0: no policer.
struct policer_s {
    uint32_t type;
    uint64_t rate;
    uint64_t burst;
};

}    // namespace sdk::qos

namespace api::impl {

// The LIF types the pipeline programs.
enum lif_type_e : uint32_t {
    LIF_TYPE_HOST = 1,
    LIF_TYPE_HOST_MGMT = 2,
    LIF_TYPE_OOB_MGMT = 3,
    LIF_TYPE_INTERNAL_MGMT = 4,
    LIF_TYPE_INBAND_MGMT = 5,
    LIF_TYPE_CPU = 6,
    LIF_TYPE_NOOP = 9,
    LIF_TYPE_CONTROL = 10,
    LIF_TYPE_P2P_MGMT = 11,
    LIF_TYPE_KYV = 14,
};

// A LIF's own interface index.
constexpr uint32_t LIF_IFINDEX_BASE = 0x70000000;

// The interface index under which the interface store keeps a LIF's pinned
// uplink: an Ethernet port's index (kind 1) names its uplink interface.
uint32_t pinned_if_index(uint32_t pinned_uplink);

// The spec of the LIF a description gives: its key from its id, its name
// cut to 15 characters, its queue count and its classes of service.
void lif_spec_from_info(qdx_lif_spec_s *spec, sdk::platform::lif_info_s *info);

class lif_impl : public impl_base {
public:
    static constexpr uint32_t KEY_SIZE = 17;
    static constexpr uint32_t ID_SIZE = sizeof(uint16_t);
    static constexpr uint32_t NAME_LEN = qdx_lif_spec_s::NAME_LEN;
    static constexpr uint32_t NO_LPORT = 0xFFFFFFFF;

    // A zeroed object filled from the spec, in no store; null when there is
    // no memory.
    static lif_impl *factory(qdx_lif_spec_s *spec);
    // Resets the LIF's filters and frees it; the store keeps its entries.
    static void destroy(lif_impl *lif);

    // The key functions of the LIF store's tables.
    static void *lif_key_func_get(void *entry);
    static void *lif_id_func_get(void *entry);

    // Programs the pipeline for the LIF's type: 0, 2 for a type the
    // pipeline does not program, or the failure of a step.
    sdk::sdk_ret_t create(qdx_lif_spec_s *spec);

    // The transmit scheduler: take back the spec's placement, or allocate
    // one (written into the spec) and program it.
    static sdk::sdk_ret_t reserve_tx_scheduler(qdx_lif_spec_s *spec);
    static sdk::sdk_ret_t program_tx_scheduler(qdx_lif_spec_s *spec);
    // The transmit policer entry of this LIF; rate 0 turns it off.
    sdk::sdk_ret_t program_tx_policer(sdk::qos::policer_s *policer);
    // Quiesces one of the LIF's transmit scheduler groups on the chip.
    sdk::sdk_ret_t quiesce_scheduler_group(uint32_t group,
                                           sdk::asic::pd::sched_group_quiesce_op_e op,
                                           uint32_t *out1, uint32_t *out2);

    // At most 15 characters of name, always terminated.
    void set_name(const char *name);
    void set_admin_state(sdk::types::lif_state_e state) { admin_state_ = state; }
    void set_state(sdk::types::lif_state_e state) { state_ = state; }
    void set_mac(const uint8_t *mac) { std::copy(mac, mac + sizeof(mac_), mac_); }
    // What initialisation settled: the scheduler placement, the queue
    // count, the classes of service and the domain.
    void set_init_values(const qdx_lif_spec_s &spec)
    {
        tx_sched_table_offset_ = spec.tx_sched_table_offset;
        tx_sched_num_table_entries_ = spec.tx_sched_num_table_entries;
        tx_sched_qgrp_offset_ = spec.tx_sched_qgrp_offset;
        tx_sched_qgrp_num_entries_ = spec.tx_sched_qgrp_num_entries;
        qcount_ = spec.qcount;
        cos_bmp_ = spec.cos_bmp;
        domain_ = spec.domain;
    }

    virtual sdk::sdk_ret_t track_pps(api::api_base *api_obj, uint32_t interval);
    virtual void dump_stats(api::api_base *api_obj, uint32_t flags);
    // The LIF's own counters; the object operation of the same name stays.
    using impl_base::reset_stats;
    sdk::sdk_ret_t reset_stats(void);

    const qdx_obj_key_s &key(void) const { return key_; }
    uint16_t id(void) const { return id_; }
    uint32_t type(void) const { return type_; }
    const char *name(void) const { return name_; }
    const uint8_t *mac(void) const { return mac_; }
    uint32_t ifindex(void) const { return ifindex_; }
    uint32_t pinned_uplink(void) const { return pinned_uplink_; }
    bool is_vf(void) const { return is_vf_; }
    bool is_mgmt(void) const { return mgmt_; }
    sdk::types::lif_state_e admin_state(void) const { return admin_state_; }
    sdk::types::lif_state_e state(void) const { return state_; }
    uint32_t tx_sched_table_offset(void) const { return tx_sched_table_offset_; }
    uint32_t qcount(void) const { return qcount_; }
    uint16_t cos_bmp(void) const { return cos_bmp_; }

protected:
    lif_impl() = default;
    ~lif_impl() override;

    qdx_obj_key_s key_ = {};
    uint8_t key_byte_ = 0;
    uint16_t id_ = 0;
    uint32_t pinned_uplink_ = 0;
    uint32_t type_ = 0;
    bool is_vf_ = false;
    char name_[NAME_LEN] = {};
    uint8_t mac_[6] = {};
    uint32_t tx_sched_table_offset_ = 0;
    uint32_t tx_sched_num_table_entries_ = 0;
    uint32_t tx_sched_qgrp_offset_ = 0;
    uint32_t tx_sched_qgrp_num_entries_ = 0;
    uint32_t qcount_ = 0;
    uint16_t cos_bmp_ = 0;
    uint32_t ifindex_ = 0;
    sdk::types::lif_state_e admin_state_ = sdk::types::LIF_STATE_NONE;
    sdk::types::lif_state_e state_ = sdk::types::LIF_STATE_NONE;
    bool mgmt_ = false;
    sdk::lib::ht_ctxt_t ht_ctxt_ = {};
    sdk::lib::ht_ctxt_t id_ht_ctxt_ = {};
    uint32_t domain_ = 0;

    friend class lif_impl_state;
};

// Counts the (MAC, VLAN) pairs programmed on one VLAN of a LIF.
struct l2seg_info_s {
    uint32_t num_macvlans;
};

class vamir_lif_impl : public lif_impl {
public:
    // Keeps the description and gives the LIF its lport: the first two
    // host LIFs that are no VF share two lports allocated together, every
    // other LIF allocates its own. NO_RESOURCE (with nothing kept) when no
    // lport is left.
    sdk::sdk_ret_t init_lif_info(sdk::platform::lif_info_s *info);

    uint32_t lport(void) const { return lport_; }
    const sdk::platform::lif_info_s &info(void) const { return info_; }

    static constexpr uint32_t MAX_FILTERS = 64;
    static constexpr uint64_t MAC_MULTICAST_BIT = 1ull << 40;

    // Receive filters. A LIF receives a (MAC, VLAN) pair when the MAC is a
    // MAC filter and the VLAN a VLAN filter, or when the pair is a MAC-VLAN
    // filter; each such pair is programmed once in the segment of (pinned
    // uplink, VLAN). Adds: 0 (also for a filter already there), 6 when the
    // set is full, or the failure of programming a pair. Deletes: 4 for a
    // filter that is not there.
    // reprogram: program a MAC that is already a filter, set untouched.
    sdk::sdk_ret_t add_mac(uint64_t mac, bool reprogram);
    // erase false: unprogram the filter but keep it in its set.
    sdk::sdk_ret_t del_mac(uint64_t mac, bool erase);
    // request: asked for by the driver, which a trunk LIF keeps aside.
    sdk::sdk_ret_t add_vlan(uint32_t vlan, bool request);
    sdk::sdk_ret_t del_vlan(uint32_t vlan, bool erase, bool request);
    sdk::sdk_ret_t add_macvlan(uint64_t mac, uint32_t vlan);
    sdk::sdk_ret_t del_macvlan(uint64_t mac, uint32_t vlan, bool erase);
    // Copies a set out in ascending order; 6 without copying when the set
    // does not fit below capacity.
    sdk::sdk_ret_t mac_filters(uint32_t *count, uint32_t capacity, uint64_t *out);
    sdk::sdk_ret_t vlan_filters(uint32_t *count, uint32_t capacity, uint32_t *out);
    sdk::sdk_ret_t mac_vlan_filters(uint32_t *count, uint32_t capacity,
                                    std::tuple<uint64_t, uint32_t> *out);
    // Logs the filter sets and the receive flags.
    void show_mac_vlan_state(void);
    // The pinned uplink's interface index.
    uint32_t pinned_if_idx(void) const { return pinned_if_index(pinned_uplink_); }

    // Receive modes, trunk mode, VLAN offloads and the recorded settings.
    // A setting that a failed pipeline update could not reach keeps its old
    // value.
    sdk::sdk_ret_t upd_rxmode(bool broadcast, bool all_multicast, bool promiscuous, bool trunk);
    sdk::sdk_ret_t update_recbcast(bool on);
    sdk::sdk_ret_t update_recallmc(bool on);
    sdk::sdk_ret_t update_recprom(bool on);
    sdk::sdk_ret_t update_trunk(bool on);
    // Adds (or removes) a VLAN segment of the uplink to its trunk LIFs.
    static sdk::sdk_ret_t update_vlan_trunk_lifs(uint32_t ifindex, uint32_t vlan, bool add);
    sdk::sdk_ret_t upd_vlanoff(bool strip, bool insert);
    sdk::sdk_ret_t upd_rx_en(bool on);
    sdk::sdk_ret_t upd_rdma(bool on);
    sdk::sdk_ret_t upd_rdma_sniff(bool on);
    sdk::sdk_ret_t update_bcast_filters(sdk::platform::lif_bcast_filter_s filters);
    sdk::sdk_ret_t update_mcast_filters(sdk::platform::lif_mcast_filter_s filters);
    sdk::sdk_ret_t upd_max_tx_rate(uint64_t rate);
    uint64_t get_max_tx_rate(void) const { return info_.tx_limit; }
    // Leaves trunk mode, removes every filter, turns the offloads and
    // receive modes off and puts the native VLAN 0 back; always 0.
    sdk::sdk_ret_t reset(void);
    // Rewrites the skip flag of the LIF's lif_mapping entry from its
    // uplink's promiscuous LIFs.
    sdk::sdk_ret_t update_lif_mapping(void);

    bool vlan_strip(void) const { return info_.vlan_strip_en; }
    bool vlan_insert(void) const { return info_.vlan_insert_en; }
    bool broadcast(void) const { return info_.receive_broadcast; }
    bool all_multicast(void) const { return info_.receive_all_multicast; }
    bool promiscuous(void) const { return info_.receive_promiscuous; }
    bool rdma(void) const { return info_.enable_rdma; }
    bool rdma_sniff(void) const { return info_.rdma_sniff; }
    bool rx_en(void) const { return info_.rx_en; }
    bool trunk(void) const { return info_.vlan_trunk; }
    bool is_trunk(void) const { return trunk(); }
    const sdk::platform::lif_bcast_filter_s &bcast_filters(void) const { return info_.bcast_filter; }
    const sdk::platform::lif_mcast_filter_s &mcast_filters(void) const { return info_.mcast_filter; }

protected:
    friend class lif_impl;
    vamir_lif_impl() = default;
    ~vamir_lif_impl() override;

    // Programming of one (MAC, VLAN) pair and its segment reference.
    sdk::sdk_ret_t create_macvlan_filter_(uint64_t mac, uint32_t vlan);
    sdk::sdk_ret_t delete_macvlan_filter_(uint64_t mac, uint32_t vlan);
    sdk::sdk_ret_t create_vlan_l2seg_(uint32_t vlan);
    sdk::sdk_ret_t delete_vlan_l2seg_(uint32_t vlan);
    sdk::sdk_ret_t create_ucast_entry_(uint64_t mac, uint32_t vlan);
    sdk::sdk_ret_t delete_ucast_entry_(uint64_t mac, uint32_t vlan);
    sdk::sdk_ret_t create_mcast_entry_(uint64_t mac, uint32_t vlan);
    sdk::sdk_ret_t delete_mcast_entry_(uint64_t mac, uint32_t vlan);
    // Bulk removal for reset.
    void remove_macfilters_(bool keep_own_mac, bool erase);
    void remove_vlanfilters_(bool keep_native, bool erase);
    void remove_macvlanfilters_(void);
    // Whether a pair is to be programmed for the MAC and VLAN filters.
    bool expands_(uint64_t mac, uint32_t vlan) const;

    // The receive modes' steps.
    sdk::sdk_ret_t process_prom_(bool on);
    sdk::sdk_ret_t update_lifs_uplink_lif_mapping_(void);
    void program_mcfilters_(void);
    void deprogram_mcfilters_(void);
    sdk::sdk_ret_t update_vlanstrip_(bool on);
    sdk::sdk_ret_t update_vlanins_(bool on);
    bool receive_all_multicast_(void) const { return all_multicast(); }

    // The creations by LIF type, which create selects.
    sdk::sdk_ret_t create_host_lif_(qdx_lif_spec_s *spec);
    sdk::sdk_ret_t create_oob_mnic_(qdx_lif_spec_s *spec);
    sdk::sdk_ret_t create_datapath_mnic_(qdx_lif_spec_s *spec);
    sdk::sdk_ret_t create_cpu_lif_(qdx_lif_spec_s *spec);
    sdk::sdk_ret_t create_internal_mgmt_mnic_(qdx_lif_spec_s *spec);
    sdk::sdk_ret_t create_p2p_mnic_(qdx_lif_spec_s *spec);
    sdk::sdk_ret_t create_kyv_lif_(qdx_lif_spec_s *spec);
    // The out-of-band and software datapath LIFs, which differ in name.
    sdk::sdk_ret_t create_uplink_mnic_(const char *what, const char *read_failure);
    sdk::sdk_ret_t reserve_tx_policer_(void);
    sdk::sdk_ret_t alloc_lport_(void);

    sdk::platform::lif_info_s info_ = {};
    std::set<uint64_t> mac_filters_;
    std::set<uint32_t> vlan_filters_;
    std::set<std::pair<uint64_t, uint32_t>> macvlan_filters_;
    std::set<uint32_t> trunk_vlans_;
    uint32_t lport_ = NO_LPORT;
    std::map<uint32_t, l2seg_info_s> l2seg_refs_;
    std::set<std::pair<uint64_t, uint32_t>> programmed_macvlans_;
};

}    // namespace api::impl
