// A device API for the device manager's tests: it keeps each uplink port's
// configuration and status by port number, logs the port, software switch
// and micro-segmentation calls with their arguments and fails one named call once with a
// chosen result. Every other operation answers "not supported".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sdk/platform/devapi/devapi.hpp"

namespace devemu_test {

using sdk::platform::channel_info_s;
using sdk::platform::lif_bcast_filter_s;
using sdk::platform::lif_info_s;
using sdk::platform::lif_mcast_filter_s;
using sdk::platform::port_config_s;
using sdk::platform::port_status_s;
using sdk::platform::qos_class_info_s;
using sdk::sdk_ret_t;

// What the double remembers of one port; both halves start zeroed unless a test fills them.
struct port_state_s {
    port_config_s config = {};
    port_status_s status = {};
};

// The operations a test can observe pass through record, which logs the call and decides whether
// it fails. Port calls then work on the ports map, which the test fills itself, so a port missing
// there answers SDK_RET_ENTRY_NOT_FOUND. The remaining operations are fixed answers that bypass
// record.
class devapi_double : public sdk::platform::devapi {
public:
    // Keyed by the ifindex given to the port calls. Open to the test, which adds ports beforehand
    // and looks here for the configuration that was applied, since the log shows only the port
    // number.
    std::map<uint32_t, port_state_s> ports;
    // One line per recorded call, in call order, such as "port_get_info(1)". Failed calls are
    // listed too.
    std::vector<std::string> calls;
    // The answer of get_micro_seg_cfg_en. set_micro_seg_en does not change it, so a test that
    // needs the two to agree sets it by hand.
    bool micro_seg_cfg_en = false;

    // Arms a single failure: the next recorded call with exactly this name returns ret. Arming
    // again before it fires replaces the earlier one, so two failures cannot be pending together.
    void fail_next(const std::string &call, sdk_ret_t ret) {
        fail_call_ = call;
        fail_ret_ = ret;
    }
    // Counts the logged calls of one operation, whatever their arguments and result.
    size_t count(const std::string &call) const {
        size_t n = 0;
        for (const auto &line : calls) {
            // Searching from position 0 matches only at the start of the line, and the added
            // parenthesis demands the full name: "port_set" does not count "port_set_config(1)".
            n += line.rfind(call + "(", 0) == 0;
        }
        return n;
    }

    // Only logged: no entry is added to ports, so creating an uplink does not make its port known
    // to the port calls. Flags are written as 0 or 1, as in "uplink_create(1, 2, 0)".
    sdk_ret_t uplink_create(uint32_t uplink_ifidx, uint32_t port_num, bool is_oob) override {
        return record("uplink_create", std::to_string(uplink_ifidx) + ", " +
                                           std::to_string(port_num) + ", " +
                                           std::to_string(is_oob));
    }
    // Stores a copy of the whole configuration for a known port. An armed failure wins over a
    // missing port, and in both cases nothing stored changes.
    sdk_ret_t port_set_config(uint32_t ifindex, port_config_s *config) override {
        sdk_ret_t ret = record("port_set_config", std::to_string(ifindex));
        auto it = ports.find(ifindex);
        if (ret == sdk::SDK_RET_OK && it == ports.end()) {
            return sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        if (ret == sdk::SDK_RET_OK) {
            it->second.config = *config;
        }
        return ret;
    }
    // Copies out the stored state on success only; after a failure the caller's structures are
    // untouched. config must not be null.
    sdk_ret_t port_get_info(uint32_t ifindex, port_config_s *config,
                            port_status_s *status) override {
        sdk_ret_t ret = record("port_get_info", std::to_string(ifindex));
        auto it = ports.find(ifindex);
        if (ret == sdk::SDK_RET_OK && it == ports.end()) {
            return sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        if (ret == sdk::SDK_RET_OK) {
            *config = it->second.config;
            // A null status is accepted because Port::SetPortAttr asks for the configuration
            // alone.
            if (status != nullptr) {
                *status = it->second.status;
            }
        }
        return ret;
    }
    bool get_micro_seg_cfg_en(void) override {
        // The result is dropped, since this operation returns a bool: a failure armed for it is
        // used up without changing the answer.
        record("get_micro_seg_cfg_en", "");
        return micro_seg_cfg_en;
    }
    // The flag appears in the log as 0 or 1, so enabling gives "set_micro_seg_en(1)".
    sdk_ret_t set_micro_seg_en(bool enable) override {
        return record("set_micro_seg_en", std::to_string(enable));
    }
    sdk_ret_t swm_enable(void) override { return record("swm_enable", ""); }
    // Arguments are logged in parameter order: channel 0 on port 1 for LIF 5 with tx_en true gives
    // "swm_create_channel(0, 1, 5, 1)".
    sdk_ret_t swm_create_channel(uint32_t channel, uint32_t port_num, uint32_t lif_id,
                                 bool tx_en) override {
        return record("swm_create_channel",
                      std::to_string(channel) + ", " + std::to_string(port_num) + ", " +
                          std::to_string(lif_id) + ", " + std::to_string(tx_en));
    }

    // From here on the operations leave no line in calls and ignore fail_next; a failure armed for
    // one of them stays pending. A test that needs one to succeed or be logged must override it.
    sdk_ret_t lif_create(lif_info_s *) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_destroy(uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_init(lif_info_s *) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_reset(uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_add_mac(uint32_t, uint64_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_del_mac(uint32_t, uint64_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_add_vlan(uint32_t, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_del_vlan(uint32_t, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_add_macvlan(uint32_t, uint64_t, uint32_t) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_del_macvlan(uint32_t, uint64_t, uint32_t) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_upd_vlan_offload(uint32_t, bool, bool) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_upd_rx_mode(uint32_t, bool, bool, bool, bool) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_upd_rx_bmode(uint32_t, bool) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_upd_rx_mmode(uint32_t, bool) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_upd_rx_pmode(uint32_t, bool) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_upd_name(uint32_t, std::string) override { return sdk::SDK_RET_INVALID_OP; }
    // Like the other refusals with output pointers, it writes nothing through them, so callers
    // must not read the results after this answer.
    sdk_ret_t lif_get_max_filters(uint32_t *, uint32_t *) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_upd_state(uint32_t, sdk::types::lif_state_e) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_upd_station_mac(uint32_t, uint8_t *) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_upd_rdma_sniff(uint32_t, bool) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_upd_bcast_filter(uint32_t, lif_bcast_filter_s) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_upd_mcast_filter(uint32_t, lif_mcast_filter_s) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_upd_rx_en(uint32_t, bool) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_upd_max_tx_rate(uint32_t, uint64_t, uint64_t) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t lif_get_max_tx_rate(uint32_t, uint64_t *) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t lif_upd_vlan_trunk(uint32_t, bool) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t eth_dev_admin_status_update(uint32_t, sdk::types::lif_state_e) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    // Returns a state rather than a result code, so "not supported" can only be expressed as no
    // state.
    sdk::types::lif_state_e eth_dev_provider_admin_status(uint32_t) override {
        return sdk::types::LIF_STATE_NONE;
    }
    sdk_ret_t qos_class_get(uint8_t, qos_class_info_s *) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t qos_class_exist(uint8_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t qos_class_create(qos_class_info_s *) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t qos_class_update(qos_class_info_s *) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t qos_class_delete(uint8_t, bool) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t qos_clear_stats(uint32_t, uint8_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t qos_get_txtc_cos(const std::string &, uint32_t, uint8_t *) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t qos_class_set_global_pause_type(uint8_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t qos_reset(uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t qos_tx_iq(uint64_t, uint8_t, uint8_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t uplink_destroy(uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t uplink_available_count(uint8_t *) override { return sdk::SDK_RET_INVALID_OP; }
    // Has no error value to return either, and answers a length of zero.
    uint32_t max_encap_hdr_len(void) const override { return 0; }
    // Refused although swm_enable succeeds: of the software switch calls, only enabling and
    // creating a channel are recorded here.
    sdk_ret_t swm_disable(void) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_get_channels_info(std::set<channel_info_s *> *) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t swm_add_mac(uint64_t, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_del_mac(uint64_t, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_add_vlan(uint32_t, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_del_vlan(uint32_t, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_upd_rx_bmode(bool, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_upd_rx_mmode(bool, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_upd_rx_pmode(bool, uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_upd_bcast_filter(lif_bcast_filter_s, uint32_t) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t swm_upd_mcast_filter(lif_mcast_filter_s, uint32_t) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t swm_enable_tx(uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_disable_tx(uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_enable_rx(uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_disable_rx(uint32_t) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t swm_upd_vlan_mode(bool, uint32_t, uint32_t) override {
        return sdk::SDK_RET_INVALID_OP;
    }
    sdk_ret_t hii_set_uid_led(bool) override { return sdk::SDK_RET_INVALID_OP; }
    sdk_ret_t adminq_quiesce(uint32_t, sdk::asic::pd::sched_group_quiesce_op_e, uint32_t *,
                             uint32_t *) override {
        return sdk::SDK_RET_INVALID_OP;
    }

protected:
    // Shared by the logged operations: it returns the result each should give. Being protected, it
    // also lets a derived double log and fail further operations in the same way.
    sdk_ret_t record(const std::string &call, const std::string &args) {
        // Logged before the failure is decided, so a test can see that a failing call was
        // attempted.
        calls.push_back(call + "(" + args + ")");
        if (call != fail_call_) {
            return sdk::SDK_RET_OK;
        }
        // Forgetting the name makes the failure happen once; a retry of the same call succeeds.
        fail_call_.clear();
        return fail_ret_;
    }

    // Name of the call due to fail, without parentheses or arguments; empty when none is armed.
    std::string fail_call_;
    // Keeps its value after the failure has fired, but is not used again until fail_next names
    // another call.
    sdk_ret_t fail_ret_ = sdk::SDK_RET_OK;
};

} // namespace devemu_test
