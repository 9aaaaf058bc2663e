// The device API: the one handle through which the device manager creates
// and programs LIFs, reads and sets uplink ports, asks for QoS values and
// quiesces admin queues. The operations keep this order (the device
// manager's table slots); the ones that are not pure answer "not
// supported" (3) unless a pipeline overrides them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sdk/crypto_key_type.hpp"
#include "sdk/platform/devapi/lif_info.hpp"
#include "sdk/platform/devapi/port_info.hpp"
#include "sdk/platform/devapi/qos_info.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::asic::pd {
// The fixed underlying type makes this a complete type without its enumerators, so adminq_quiesce
// can take it by value. The full definition must name the same underlying type or the two
// declarations conflict.
enum sched_group_quiesce_op_e : uint32_t;
}

namespace sdk::platform {

// Records that this pipeline passes along without reading.
struct channel_info_s;
// These stay incomplete here, which is enough for the callbacks because they take them by
// reference. Code that reads a field needs the full definition.
struct accel_rgroup_rinfo_rsp_t;
struct accel_rgroup_rindices_rsp_t;
struct accel_rgroup_rmetrics_rsp_t;
struct accel_rgroup_rmisc_rsp_t;

using accel_rgroup_rinfo_cb_t = void (*)(void *ctx, const accel_rgroup_rinfo_rsp_t &rsp);
using accel_rgroup_rindices_cb_t = void (*)(void *ctx, const accel_rgroup_rindices_rsp_t &rsp);
using accel_rgroup_rmetrics_cb_t = void (*)(void *ctx, const accel_rgroup_rmetrics_rsp_t &rsp);
using accel_rgroup_rmisc_cb_t = void (*)(void *ctx, const accel_rgroup_rmisc_rsp_t &rsp);
using accel_ring_list_t = std::vector<std::pair<const std::string, uint32_t>>;

// A pipeline derives from this and must define every pure operation before it can be instantiated.
// Callers reach the operations by vtable slot, so the order of declaration is part of the binary
// interface: a new virtual placed before set_fwd_mode would move that one from slot 43 to 44,
// along with everything after it.
class devapi {
public:
    // LIFs; a LIF id selects its LIF by its low 16 bits.
    virtual sdk_ret_t lif_create(lif_info_s *info) = 0;
    // By the low 16 bits rule, ids 0x10005 and 0x5 name the same LIF, here and in the other calls
    // that take a LIF id.
    virtual sdk_ret_t lif_destroy(uint32_t lif_id) = 0;
    virtual sdk_ret_t lif_init(lif_info_s *info) = 0;
    virtual sdk_ret_t lif_reset(uint32_t lif_id) = 0;
    virtual sdk_ret_t lif_add_mac(uint32_t lif_id, uint64_t mac) = 0;
    virtual sdk_ret_t lif_del_mac(uint32_t lif_id, uint64_t mac) = 0;
    // The LIF id comes first and the VLAN second, both uint32_t. The swm_ calls below put the
    // channel last, so arguments copied from one family to the other compile but are swapped.
    virtual sdk_ret_t lif_add_vlan(uint32_t lif_id, uint32_t vlan) = 0;
    virtual sdk_ret_t lif_del_vlan(uint32_t lif_id, uint32_t vlan) = 0;
    virtual sdk_ret_t lif_add_macvlan(uint32_t lif_id, uint64_t mac, uint32_t vlan) = 0;
    virtual sdk_ret_t lif_del_macvlan(uint32_t lif_id, uint64_t mac, uint32_t vlan) = 0;
    virtual sdk_ret_t lif_upd_vlan_offload(uint32_t lif_id, bool strip, bool insert) = 0;
    // Four adjacent bools, so a wrong order compiles silently. The last one is inverted against
    // the others: true turns VLAN filtering off.
    virtual sdk_ret_t lif_upd_rx_mode(uint32_t lif_id, bool broadcast, bool all_multicast,
                                      bool promiscuous, bool disable_vlan_filtering) = 0;
    // This and the next two carry one receive flag each; the VLAN filtering flag can be given only
    // through lif_upd_rx_mode.
    virtual sdk_ret_t lif_upd_rx_bmode(uint32_t lif_id, bool broadcast) = 0;
    virtual sdk_ret_t lif_upd_rx_mmode(uint32_t lif_id, bool all_multicast) = 0;
    virtual sdk_ret_t lif_upd_rx_pmode(uint32_t lif_id, bool promiscuous) = 0;
    // The string may be of any length, while the name field of lif_info_s holds 256 bytes.
    virtual sdk_ret_t lif_upd_name(uint32_t lif_id, std::string name) = 0;
    virtual sdk_ret_t lif_get_max_filters(uint32_t *ucast_filters, uint32_t *mcast_filters) = 0;
    // Up is 1 and down is 2 here, but port_admin_state_e has down as 1 and up as 2, so the two
    // must not be cast into each other.
    virtual sdk_ret_t lif_upd_state(uint32_t lif_id, types::lif_state_e state) = 0;
    // Unlike the filter calls above, which take the MAC as an integer, this takes bytes and no
    // length; the mac field of lif_info_s has six.
    virtual sdk_ret_t lif_upd_station_mac(uint32_t lif_id, uint8_t *mac) = 0;
    virtual sdk_ret_t lif_upd_rdma_sniff(uint32_t lif_id, bool enable) = 0;
    // The filter records travel by value, so their packed sizes (4 and 6 bytes) are part of the
    // calling convention as well.
    virtual sdk_ret_t lif_upd_bcast_filter(uint32_t lif_id, lif_bcast_filter_s filter) = 0;
    virtual sdk_ret_t lif_upd_mcast_filter(uint32_t lif_id, lif_mcast_filter_s filter) = 0;
    virtual sdk_ret_t lif_upd_rx_en(uint32_t lif_id, bool enable) = 0;
    virtual sdk_ret_t lif_upd_max_tx_rate(uint32_t lif_id, uint64_t rate, uint64_t burst) = 0;
    virtual sdk_ret_t lif_get_max_tx_rate(uint32_t lif_id, uint64_t *rate) = 0;
    virtual sdk_ret_t lif_upd_vlan_trunk(uint32_t lif_id, bool trunk) = 0;
    virtual sdk_ret_t eth_dev_admin_status_update(uint32_t lif_id, types::lif_state_e state) = 0;
    // Returns the state itself, so there is no return code through which a failure could be told.
    virtual types::lif_state_e eth_dev_provider_admin_status(uint32_t lif_id) = 0;

    // QoS.
    virtual sdk_ret_t qos_class_get(uint8_t group, qos_class_info_s *info) = 0;
    // The answer is an sdk_ret_t and not a bool, so compare it with a return code instead of
    // testing it for truth.
    virtual sdk_ret_t qos_class_exist(uint8_t group) = 0;
    virtual sdk_ret_t qos_class_create(qos_class_info_s *info) = 0;
    virtual sdk_ret_t qos_class_update(qos_class_info_s *info) = 0;
    virtual sdk_ret_t qos_class_delete(uint8_t group, bool clear_stats) = 0;
    // A bitmap, not a group number as in qos_class_get; its eight bits have room for the seven
    // classes.
    virtual sdk_ret_t qos_clear_stats(uint32_t port_num, uint8_t qos_group_bitmap) = 0;
    // The group is named by a string here, where the class operations use its number.
    virtual sdk_ret_t qos_get_txtc_cos(const std::string &group, uint32_t uplink_port,
                                       uint8_t *cos) = 0;
    virtual sdk_ret_t qos_class_set_global_pause_type(uint8_t pause_type) = 0;
    virtual sdk_ret_t qos_reset(uint32_t port_num) = 0;
    virtual sdk_ret_t qos_tx_iq(uint64_t addr, uint8_t iq, uint8_t cos) = 0;

    // Uplinks and ports.
    virtual sdk_ret_t uplink_create(uint32_t uplink_ifidx, uint32_t port_num, bool is_oob) = 0;
    // Takes the interface index given to uplink_create, not the port number.
    virtual sdk_ret_t uplink_destroy(uint32_t uplink_ifidx) = 0;
    virtual sdk_ret_t uplink_available_count(uint8_t *count) = 0;
    // A non-zero stats_reset in the record also asks for the port's MAC statistics to be reset, so
    // clear that byte when only the settings should change.
    virtual sdk_ret_t port_set_config(uint32_t ifindex, port_config_s *config) = 0;
    virtual sdk_ret_t port_get_info(uint32_t ifindex, port_config_s *config,
                                    port_status_s *status) = 0;

    virtual sdk_ret_t set_fwd_mode(uint32_t mode);
    virtual sdk_ret_t set_micro_seg_en(bool enable);
    // The base answers false, which means either off or not supported.
    virtual bool get_micro_seg_cfg_en(void);
    // What the pipeline's encapsulation adds to a frame, in bytes.
    virtual uint32_t max_encap_hdr_len(void) const = 0;

    // The software switch of the management functions.
    virtual sdk_ret_t swm_enable(void) = 0;
    virtual sdk_ret_t swm_disable(void) = 0;
    virtual sdk_ret_t swm_create_channel(uint32_t channel, uint32_t port_num, uint32_t lif_id,
                                         bool tx_en) = 0;
    // The set orders its entries by pointer value, not by channel number, so iteration order says
    // nothing about the channels.
    virtual sdk_ret_t swm_get_channels_info(std::set<channel_info_s *> *channels) = 0;
    virtual sdk_ret_t swm_add_mac(uint64_t mac, uint32_t channel) = 0;
    virtual sdk_ret_t swm_del_mac(uint64_t mac, uint32_t channel) = 0;
    virtual sdk_ret_t swm_add_vlan(uint32_t vlan, uint32_t channel) = 0;
    virtual sdk_ret_t swm_del_vlan(uint32_t vlan, uint32_t channel) = 0;
    virtual sdk_ret_t swm_upd_rx_bmode(bool broadcast, uint32_t channel) = 0;
    virtual sdk_ret_t swm_upd_rx_mmode(bool all_multicast, uint32_t channel) = 0;
    virtual sdk_ret_t swm_upd_rx_pmode(bool promiscuous, uint32_t channel) = 0;
    virtual sdk_ret_t swm_upd_bcast_filter(lif_bcast_filter_s filter, uint32_t channel) = 0;
    virtual sdk_ret_t swm_upd_mcast_filter(lif_mcast_filter_s filter, uint32_t channel) = 0;
    virtual sdk_ret_t swm_enable_tx(uint32_t channel) = 0;
    virtual sdk_ret_t swm_disable_tx(uint32_t channel) = 0;
    virtual sdk_ret_t swm_enable_rx(uint32_t channel) = 0;
    virtual sdk_ret_t swm_disable_rx(uint32_t channel) = 0;
    // Has a default body although its neighbours are pure. It must stay between them, since its
    // slot is 64 whether or not a pipeline overrides it.
    virtual sdk_ret_t swm_reset_channel(uint32_t channel);
    virtual sdk_ret_t swm_upd_vlan_mode(bool enable, uint32_t mode, uint32_t channel) = 0;

    // Accelerator ring groups and crypto keys.
    virtual sdk_ret_t accel_rgroup_add(std::string group, uint64_t metrics_mem_addr,
                                       uint32_t metrics_mem_size);
    virtual sdk_ret_t accel_rgroup_del(std::string group);
    // The name in each pair is const, so the pairs cannot be assigned: an implementation may
    // append to the list or change a number, but cannot sort it or erase from its middle.
    virtual sdk_ret_t accel_rgroup_ring_add(std::string group, accel_ring_list_t &rings);
    virtual sdk_ret_t accel_rgroup_ring_del(std::string group, accel_ring_list_t &rings);
    virtual sdk_ret_t accel_rgroup_reset_set(std::string group, uint32_t sub_ring, bool reset);
    virtual sdk_ret_t accel_rgroup_enable_set(std::string group, uint32_t sub_ring, bool enable);
    virtual sdk_ret_t accel_rgroup_pndx_set(std::string group, uint32_t sub_ring, uint32_t pndx,
                                            bool conditional);
    // The callback is a plain function pointer, so a lambda that captures does not convert to it;
    // the caller's state goes through ctx.
    virtual sdk_ret_t accel_rgroup_info_get(std::string group, uint32_t sub_ring,
                                            accel_rgroup_rinfo_cb_t cb, void *ctx,
                                            uint32_t *count);
    virtual sdk_ret_t accel_rgroup_indices_get(std::string group, uint32_t sub_ring,
                                               accel_rgroup_rindices_cb_t cb, void *ctx,
                                               uint32_t *count);
    virtual sdk_ret_t accel_rgroup_metrics_get(std::string group, uint32_t sub_ring,
                                               accel_rgroup_rmetrics_cb_t cb, void *ctx,
                                               uint32_t *count);
    virtual sdk_ret_t accel_rgroup_misc_get(std::string group, uint32_t sub_ring,
                                            accel_rgroup_rmisc_cb_t cb, void *ctx,
                                            uint32_t *count);
    virtual sdk_ret_t crypto_key_index_upd(uint32_t key_idx, crypto_key_type_e key_type,
                                           void *key, uint32_t key_size);

    virtual sdk_ret_t hii_set_uid_led(bool on) = 0;
    virtual sdk_ret_t adminq_quiesce(uint32_t lif_id, asic::pd::sched_group_quiesce_op_e op,
                                     uint32_t *quiesced, uint32_t *pending) = 0;

    // Declared last because a virtual destructor takes two slots on this ABI. At the top of the
    // class it would push lif_create from slot 0 to slot 2 and shift all the others too.
    virtual ~devapi();
};

}    // namespace sdk::platform
