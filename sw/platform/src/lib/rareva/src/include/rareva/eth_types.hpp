// What an Ethernet device is built from and what it hands its LIFs: the
// device types, the parsed profile entry, the resources the device
// allocates, the VF attributes and the record an upgrade rebuilds it from.
#pragma once

#include <cstdint>
#include <string>

enum EthDevType_s : uint32_t {
    ETH_UNKNOWN = 0,
    ETH_HOST = 1,
    ETH_HOST_MGMT = 2,
    ETH_MNIC_OOB_MGMT = 3,
    ETH_MNIC_INTERNAL_MGMT = 4,
    ETH_MNIC_INBAND_MGMT = 5,
    ETH_MNIC_CPU = 6,
    ETH_MNIC_LEARN = 7,
    ETH_MNIC_CONTROL = 8,
    ETH_MNIC_CPU_P2P = 9,
    ETH_MNIC_P2P = 10,
};

enum OpromType_s : uint32_t {
    OPROM_UNKNOWN = 0,
    OPROM_LEGACY = 1,
    OPROM_UEFI = 2,
    OPROM_UNIFIED = 3,
};

// One "mnic_dev" or "eth_dev" profile entry.
struct eth_devspec {
    uint64_t dev_uuid = 0;
    EthDevType_s eth_type = ETH_UNKNOWN;
    std::string name;
    OpromType_s oprom = OPROM_UNKNOWN;
    uint8_t pcie_port = 0;
    uint32_t pcie_total_vfs = 0;
    uint8_t host_dev = 0;    // host addresses handed to EDMA get bit 63
    std::string domain;
    uint8_t vf = 0;
    uint8_t kyv_vf = 0;      // the VFs are pass-through devices
    uint32_t vf_lif_count = 0;
    uint32_t vf_rxq_count = 0;
    uint32_t vf_txq_count = 0;
    uint32_t vf_eq_count = 0;
    uint32_t vf_adminq_count = 0;
    uint32_t vf_intr_count = 0;
    uint32_t vf_cmb_size = 0;
    uint32_t uplink_port_num = 0;    // 0: no uplink
    uint32_t mtu = 0;
    bool port_ctrl = true;
    std::string peer_name = "NONE";
    std::string qos_group;
    uint32_t lif_count = 0;
    uint32_t rxq_count = 0;
    uint32_t txq_count = 0;
    uint32_t eq_count = 0;
    uint32_t adminq_count = 0;
    uint32_t intr_count = 0;
    uint64_t mac_addr = 0;    // low 48 bits, first byte most significant
    uint8_t enable_rdma = 0;
    uint32_t rdma_pte_count = 0;
    uint32_t rdma_prefetch_count = 0;
    uint32_t rdma_key_count = 0;
    uint32_t rdma_ah_count = 0;
    uint32_t rdma_sq_count = 0;
    uint32_t rdma_rq_count = 0;
    uint32_t rdma_cq_count = 0;
    uint32_t rdma_eq_count = 0;
    uint32_t rdma_adminq_count = 0;
    uint32_t rdma_num_dcqcn_profiles = 0;
    uint32_t rdma_pid_count = 0;
    uint32_t cmb_size = 0;    // units of 8 MiB
    bool fw_update = false;   // firmware commands even when network managed
};

struct eth_dev_res_t {
    uint32_t lif_base;
    uint32_t intr_base;
    uint64_t rx_eq_base;
    uint64_t tx_eq_base;
    uint64_t regs_mem_addr;    // the device-command page
    uint64_t cmb_mem_addr;
    uint32_t cmb_mem_size;
    uint64_t rom_mem_addr;
    uint32_t rom_mem_size;
};

struct eth_vf_attrs_t {
    uint64_t vf_mac;    // 0: not set
    uint16_t vf_vlan;
    uint32_t vf_max_rate;
    uint8_t vf_trust;
    uint8_t vf_link_state;
    uint64_t vf_stats_pa;
};

// The peer LIF id of a device without a peer (GetPeerLifId).
constexpr uint32_t ETH_NO_PEER_LIF = 0xFFFFFFFF;

constexpr bool eth_peer_lif_found(uint32_t peer_lif_id)
{
    return peer_lif_id != ETH_NO_PEER_LIF;
}

// What the device manager keeps to rebuild a device after an upgrade.
struct EthDevInfo {
    eth_dev_res_t *eth_res;
    eth_devspec *eth_spec;
    eth_vf_attrs_t *vf_attrs;
};

// The resources a device hands each of its LIFs.
struct eth_lif_res_t {
    uint64_t index;    // within the device
    uint64_t lif_id;   // lif_base + index
    uint64_t intr_base;
    uint64_t rx_eq_base;
    uint64_t tx_eq_base;
    uint64_t cmb_mem_addr;
    uint64_t cmb_mem_size;
};
