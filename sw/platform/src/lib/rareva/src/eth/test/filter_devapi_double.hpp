// The device API as a LIF's receive filters see it: LIF_INIT's call and the
// filter, receive-mode and VLAN-offload calls logged with their arguments (hardware LIF id first)
// on top of the LIF calls, failable once by name.
#pragma once

#include <cstdio>
#include <string>

#include "common/test/lif_devapi_double.hpp"

namespace devemu_test {

// Stands in for the device API by turning each filter, mode and offload call into a line of text,
// so tests can compare or count calls as strings. The overrides format their arguments and pass
// them to the base double's record(), whose result they return as the call's status. Nothing is
// programmed and no filter table is kept here, so adding the same address twice simply logs two
// calls.
class filter_devapi_double : public lif_devapi_double {
public:
    static std::string mac(uint64_t m)
    {
        // Twelve hex digits and the terminator: a 48-bit address fits exactly, and a wider value
        // would lose its last digits.
        char text[13];
        // Zero padding keeps leading octets, so 0x001122334455 logs as 001122334455. The cast
        // matches the format on platforms where uint64_t is not unsigned long long.
        snprintf(text, sizeof(text), "%012llx", static_cast<unsigned long long>(m));
        return text;
    }
    sdk_ret_t lif_init(lif_info_s *info) override {
        // Only the id is logged; the other fields of info leave no trace.
        return record("lif_init", std::to_string(info->lif_id));
    }
    sdk_ret_t lif_add_mac(uint32_t lif_id, uint64_t m) override {
        return record("lif_add_mac", std::to_string(lif_id) + ", " + mac(m));
    }
    sdk_ret_t lif_del_mac(uint32_t lif_id, uint64_t m) override {
        return record("lif_del_mac", std::to_string(lif_id) + ", " + mac(m));
    }
    sdk_ret_t lif_add_vlan(uint32_t lif_id, uint32_t vlan) override {
        return record("lif_add_vlan", std::to_string(lif_id) + ", " + std::to_string(vlan));
    }
    sdk_ret_t lif_del_vlan(uint32_t lif_id, uint32_t vlan) override {
        return record("lif_del_vlan", std::to_string(lif_id) + ", " + std::to_string(vlan));
    }
    sdk_ret_t lif_add_macvlan(uint32_t lif_id, uint64_t m, uint32_t vlan) override {
        // The address comes before the VLAN, as in "70, 001122334455, 100"; expected strings must
        // keep this spacing.
        return record("lif_add_macvlan",
                      std::to_string(lif_id) + ", " + mac(m) + ", " + std::to_string(vlan));
    }
    sdk_ret_t lif_del_macvlan(uint32_t lif_id, uint64_t m, uint32_t vlan) override {
        return record("lif_del_macvlan",
                      std::to_string(lif_id) + ", " + mac(m) + ", " + std::to_string(vlan));
    }
    sdk_ret_t lif_upd_vlan_offload(uint32_t lif_id, bool strip, bool insert) override {
        // Flags print as 1 or 0, strip first and then insert.
        return record("lif_upd_vlan_offload", std::to_string(lif_id) + ", " +
                                                  std::to_string(strip) + ", " +
                                                  std::to_string(insert));
    }
    sdk_ret_t lif_upd_rx_mode(uint32_t lif_id, bool bcast, bool allmulti, bool promisc,
                              bool no_vlan_filtering) override {
        // The four flags run together without separators, in parameter order: LIF 70 with
        // broadcast and promiscuous set logs "70, 1010".
        return record("lif_upd_rx_mode", std::to_string(lif_id) + ", " + std::to_string(bcast) +
                                             std::to_string(allmulti) + std::to_string(promisc) +
                                             std::to_string(no_vlan_filtering));
    }
    sdk_ret_t lif_upd_rdma_sniff(uint32_t lif_id, bool enable) override {
        return record("lif_upd_rdma_sniff", std::to_string(lif_id) + ", " + std::to_string(enable));
    }
};

}    // namespace devemu_test
