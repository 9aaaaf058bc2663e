// The pipeline's device API: the LIF operations over the LIF store and the
// LIF objects, the port operations over the API core and the link manager,
// and "not supported" answers for the QoS groups, the software switch and
// the UID LED that this pipeline does not offer.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "api/impl/impl_base.hpp"
#include "sdk/platform/devapi/devapi.hpp"

struct qdx_lif_spec_s;

namespace api {
struct qdx_host_if_spec_s;
}

namespace sdk::linkmgr {
struct port_args_s;
}

namespace api::impl {

class lif_impl;
class vamir_lif_impl;

class devapi_impl : public impl_base, public sdk::platform::devapi {
public:
    using lif_info_s = sdk::platform::lif_info_s;
    using lif_state_e = sdk::types::lif_state_e;
    using sdk_ret_t = sdk::sdk_ret_t;

    // Unicast and multicast filters that a LIF offers the host.
    static constexpr uint32_t MAX_FILTERS = 32;

    sdk_ret_t lif_create(lif_info_s *info) override;
    sdk_ret_t lif_destroy(uint32_t lif_id) override;
    sdk_ret_t lif_init(lif_info_s *info) override;
    sdk_ret_t lif_upd_name(uint32_t lif_id, std::string name) override;
    sdk_ret_t lif_get_max_filters(uint32_t *ucast_filters, uint32_t *mcast_filters) override;
    sdk_ret_t lif_upd_state(uint32_t lif_id, lif_state_e state) override;
    sdk_ret_t lif_upd_station_mac(uint32_t lif_id, uint8_t *mac) override;
    sdk_ret_t lif_upd_vlan_trunk(uint32_t lif_id, bool trunk) override;
    sdk_ret_t eth_dev_admin_status_update(uint32_t lif_id, lif_state_e state) override;
    lif_state_e eth_dev_provider_admin_status(uint32_t lif_id) override;

    sdk_ret_t qos_class_get(uint8_t group, sdk::platform::qos_class_info_s *info) override;
    sdk_ret_t qos_class_exist(uint8_t group) override;
    sdk_ret_t qos_class_create(sdk::platform::qos_class_info_s *info) override;
    sdk_ret_t qos_class_update(sdk::platform::qos_class_info_s *info) override;
    sdk_ret_t qos_class_delete(uint8_t group, bool clear_stats) override;
    sdk_ret_t qos_clear_stats(uint32_t port_num, uint8_t qos_group_bitmap) override;
    sdk_ret_t qos_get_txtc_cos(const std::string &group, uint32_t uplink_port,
                               uint8_t *cos) override;
    sdk_ret_t qos_class_set_global_pause_type(uint8_t pause_type) override;
    sdk_ret_t qos_reset(uint32_t port_num) override;
    sdk_ret_t qos_tx_iq(uint64_t addr, uint8_t iq, uint8_t cos) override;

    sdk_ret_t uplink_create(uint32_t uplink_ifidx, uint32_t port_num, bool is_oob) override;
    sdk_ret_t uplink_destroy(uint32_t uplink_ifidx) override;
    sdk_ret_t uplink_available_count(uint8_t *count) override;
    sdk_ret_t port_set_config(uint32_t ifindex, sdk::platform::port_config_s *config) override;
    sdk_ret_t port_get_info(uint32_t ifindex, sdk::platform::port_config_s *config,
                            sdk::platform::port_status_s *status) override;

    sdk_ret_t swm_enable(void) override;
    sdk_ret_t swm_disable(void) override;
    sdk_ret_t swm_create_channel(uint32_t channel, uint32_t port_num, uint32_t lif_id,
                                 bool tx_en) override;
    sdk_ret_t swm_get_channels_info(std::set<sdk::platform::channel_info_s *> *channels) override;
    sdk_ret_t swm_add_mac(uint64_t mac, uint32_t channel) override;
    sdk_ret_t swm_del_mac(uint64_t mac, uint32_t channel) override;
    sdk_ret_t swm_add_vlan(uint32_t vlan, uint32_t channel) override;
    sdk_ret_t swm_del_vlan(uint32_t vlan, uint32_t channel) override;
    sdk_ret_t swm_upd_rx_bmode(bool broadcast, uint32_t channel) override;
    sdk_ret_t swm_upd_rx_mmode(bool all_multicast, uint32_t channel) override;
    sdk_ret_t swm_upd_rx_pmode(bool promiscuous, uint32_t channel) override;
    sdk_ret_t swm_upd_bcast_filter(sdk::platform::lif_bcast_filter_s filter,
                                   uint32_t channel) override;
    sdk_ret_t swm_upd_mcast_filter(sdk::platform::lif_mcast_filter_s filter,
                                   uint32_t channel) override;
    sdk_ret_t swm_enable_tx(uint32_t channel) override;
    sdk_ret_t swm_disable_tx(uint32_t channel) override;
    sdk_ret_t swm_enable_rx(uint32_t channel) override;
    sdk_ret_t swm_disable_rx(uint32_t channel) override;
    sdk_ret_t swm_upd_vlan_mode(bool enable, uint32_t mode, uint32_t channel) override;
    sdk_ret_t hii_set_uid_led(bool on) override;
    sdk_ret_t adminq_quiesce(uint32_t lif_id, sdk::asic::pd::sched_group_quiesce_op_e op,
                             uint32_t *quiesced, uint32_t *pending) override;

    // Fills the port's arguments from a configuration: 44, with only the
    // administrative state written, for a speed the ports cannot run.
    static sdk_ret_t populate_port_args_(sdk::linkmgr::port_args_s *args,
                                         sdk::platform::port_config_s *config);
    // The queues of the description's queue types in use, and its classes
    // of service.
    static uint32_t lif_get_qcount(lif_info_s *info);
    static uint16_t lif_get_cos_bmp(lif_info_s *info);

protected:
    devapi_impl() = default;
    ~devapi_impl() override;

    // The LIF of an id's low 16 bits; null when there is none.
    static lif_impl *find_lif_(uint32_t lif_id);
};

class vamir_devapi_impl : public devapi_impl {
public:
    // A new device API object, which impl_local_ then holds; null when
    // there is no memory. The API core's devapi_init makes the process's one
    // object, which the device manager never frees.
    static sdk::platform::devapi *factory(void);
    static void destroy(sdk::platform::devapi *api);

    sdk_ret_t lif_create(lif_info_s *info) override;
    sdk_ret_t lif_init(lif_info_s *info) override;
    sdk_ret_t lif_reset(uint32_t lif_id) override;
    sdk_ret_t lif_add_mac(uint32_t lif_id, uint64_t mac) override;
    sdk_ret_t lif_del_mac(uint32_t lif_id, uint64_t mac) override;
    sdk_ret_t lif_add_vlan(uint32_t lif_id, uint32_t vlan) override;
    sdk_ret_t lif_del_vlan(uint32_t lif_id, uint32_t vlan) override;
    sdk_ret_t lif_add_macvlan(uint32_t lif_id, uint64_t mac, uint32_t vlan) override;
    sdk_ret_t lif_del_macvlan(uint32_t lif_id, uint64_t mac, uint32_t vlan) override;
    sdk_ret_t lif_upd_vlan_offload(uint32_t lif_id, bool strip, bool insert) override;
    sdk_ret_t lif_upd_rx_mode(uint32_t lif_id, bool broadcast, bool all_multicast,
                              bool promiscuous, bool disable_vlan_filtering) override;
    sdk_ret_t lif_upd_rx_bmode(uint32_t lif_id, bool broadcast) override;
    sdk_ret_t lif_upd_rx_mmode(uint32_t lif_id, bool all_multicast) override;
    sdk_ret_t lif_upd_rx_pmode(uint32_t lif_id, bool promiscuous) override;
    sdk_ret_t lif_upd_rdma_sniff(uint32_t lif_id, bool enable) override;
    sdk_ret_t lif_upd_bcast_filter(uint32_t lif_id, sdk::platform::lif_bcast_filter_s f) override;
    sdk_ret_t lif_upd_mcast_filter(uint32_t lif_id, sdk::platform::lif_mcast_filter_s f) override;
    sdk_ret_t lif_upd_rx_en(uint32_t lif_id, bool enable) override;
    sdk_ret_t lif_upd_max_tx_rate(uint32_t lif_id, uint64_t rate, uint64_t burst) override;
    sdk_ret_t lif_get_max_tx_rate(uint32_t lif_id, uint64_t *rate) override;
    uint32_t max_encap_hdr_len(void) const override;

    // Logs the description.
    void print_lif_info(lif_info_s *info);

    // The live device API object, for the simulation's set-up; null when
    // there is none.
    static impl_base *impl_local_;

protected:
    vamir_devapi_impl() = default;
    ~vamir_devapi_impl() override;

    static vamir_lif_impl *find_vamir_lif_(uint32_t lif_id);
};

// The host interface of the LIF a description gives.
void host_if_spec_from_lif_info(api::qdx_host_if_spec_s &spec, sdk::platform::lif_info_s *info);

// The layer's device API object, which it registers with the API core;
// null when there is no memory.
sdk::platform::devapi *devapi_factory(void);

}    // namespace api::impl
