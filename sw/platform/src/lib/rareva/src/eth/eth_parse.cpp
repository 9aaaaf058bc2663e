// One Ethernet device entry of a device profile read into its eth_devspec.
#include <boost/property_tree/ptree.hpp>
#include <limits>
#include <memory>
#include <stdexcept>

#include "devspawn/mdev.hpp"
#include "odds/odds.hpp"
#include "rareva/eth.hpp"
#include "rareva/logger.hpp"

namespace {

using boost::property_tree::ptree;

// The controller memory buffer is sized in 8 MiB units within a 32-bit
// size: from 512 units on the size no longer fits and would wrap.
constexpr uint32_t CMB_UNITS_LIMIT = 512;

// An optional count of at most max bits' worth; a value beyond it is not a
// valid count and reads as 0, as an absent one does.
template <typename T>
T
bounded (const ptree &tree, const std::string &key)
{
    // Text that does not read as a number counts as absent. For uint8_t, 255 is kept and 300 gives
    // 0, where a plain cast would have given 44.
    auto value = tree.get_optional<uint64_t>(key);
    if (!value || *value > std::numeric_limits<T>::max()) {
        return 0;
    }
    return static_cast<T>(*value);
}

// Reads a buffer size and throws, naming the device, when it reaches the limit. 511 units are 4088
// MiB and pass; 512 units are 4096 MiB, one byte more than a 32-bit size can hold.
uint32_t
cmb_units (const ptree &tree, const std::string &key, const std::string &name)
{
    uint32_t units = bounded<uint16_t>(tree, key);
    if (units >= CMB_UNITS_LIMIT) {
        throw std::runtime_error(name + ": cmb_size " + std::to_string(units) +
                                 " is beyond the largest buffer (511 units of 8 MiB)");
    }
    return units;
}

// A MAC that does not parse stays 0, so that the device manager assigns one.
uint64_t
parse_mac (const std::string &text, const std::string &name)
{
    uint64_t mac = 0;
    if (mac_from_str(text.c_str(), &mac) != 0) {
        NIC_LOG_ERR("{}: Invalid mac address {}", name, text);
        return 0;
    }
    return mac;
}

// The per-device counts: below "platform." for a card-side entry, below
// "pcie.pf_spec." (or "pcie.vf_spec." for the VFs) for a host one.
struct counts_s {
    // ParseConfig fills these by position. The seven pointers share one type, so the compiler
    // cannot catch a swap: a change of order here must be made in its three lists too.
    uint32_t *lif_count, *rxq_count, *txq_count, *eq_count, *adminq_count, *intr_count,
        *cmb_size;
};

// The keys read without a default are required: the property tree throws when one is missing or is
// not a number. With a default, both cases give 0. The base must end in a dot, because the key is
// appended to it as it stands.
void
read_counts (const ptree &tree, const std::string &base, bool adminq_required,
             const std::string &name, counts_s out)
{
    *out.lif_count = tree.get<uint32_t>(base + "lif_count");
    *out.rxq_count = tree.get<uint32_t>(base + "lif_spec.rxq_count");
    *out.txq_count = tree.get<uint32_t>(base + "lif_spec.txq_count");
    *out.eq_count = tree.get<uint32_t>(base + "eq_count", 0);
    *out.adminq_count = adminq_required ? tree.get<uint32_t>(base + "lif_spec.adminq_count")
                                        : tree.get<uint32_t>(base + "lif_spec.adminq_count", 0);
    *out.intr_count = tree.get<uint32_t>(base + "intr_count");
    *out.cmb_size = cmb_units(tree, base + "cmb_size", name);
}

const char *
default_qos_group (EthDevType_s type)
{
    // Types not listed, among them the CPU, learn and P2P devices and an unknown type, fall to
    // "DEFAULT". This is just the fallback for a profile without its own qos_group.
    switch (type) {
    case ETH_HOST_MGMT:
    case ETH_MNIC_OOB_MGMT:
    case ETH_MNIC_INTERNAL_MGMT:
    case ETH_MNIC_INBAND_MGMT:
    case ETH_MNIC_CONTROL:
        return "CONTROL";
    default:
        return "DEFAULT";
    }
}

void
read_rdma (const ptree &tree, eth_devspec *spec)
{
    // Pairs each profile key with the spec field it fills. A new count needs its field in
    // eth_devspec and one row here.
    static constexpr std::pair<const char *, uint32_t eth_devspec::*> rdma_keys[] = {
        {"rdma.pte_count", &eth_devspec::rdma_pte_count},
        {"rdma.prefetch_count", &eth_devspec::rdma_prefetch_count},
        {"rdma.key_count", &eth_devspec::rdma_key_count},
        {"rdma.ah_count", &eth_devspec::rdma_ah_count},
        {"rdma.sq_count", &eth_devspec::rdma_sq_count},
        {"rdma.rq_count", &eth_devspec::rdma_rq_count},
        {"rdma.cq_count", &eth_devspec::rdma_cq_count},
        {"rdma.eq_count", &eth_devspec::rdma_eq_count},
        {"rdma.adminq_count", &eth_devspec::rdma_adminq_count},
        {"rdma.num_dcqcn_profiles", &eth_devspec::rdma_num_dcqcn_profiles},
        {"rdma.pid_count", &eth_devspec::rdma_pid_count},
    };
    spec->enable_rdma = 1;
    // Throws at the first key that is missing or not a number, so an rdma section has to be
    // complete.
    for (const auto &[key, field] : rdma_keys) {
        spec->*field = tree.get<uint32_t>(key);
    }
}

}    // namespace

// Builds the spec in steps that depend on each other: the bus section gives the counts, and the
// device type then decides the uplink, name and QoS rules. The caller owns the returned spec. Bad
// entries throw, while an unknown type or option-ROM word or an invalid MAC is just logged.
eth_devspec *
Eth::ParseConfig (std::pair<const std::string, ptree> entry,
                  std::map<std::string, std::string> *macs)
{
    const ptree &val = entry.second;
    // Held by a smart pointer until the release at the end, so that a throw from a required key or
    // a check frees the half-filled spec.
    auto spec = std::make_unique<eth_devspec>();

    spec->name = val.get<std::string>("name");
    spec->dev_uuid = val.get<uint64_t>("dev_uuid");
    if (auto word = val.get_optional<std::string>("pcie.oprom")) {
        spec->oprom = str_to_oprom_type(*word);
    }
    spec->pcie_port = bounded<uint8_t>(val, "pcie.port");
    // A count over 255 reads as 0, and with 0 the VF section further down is not read.
    spec->pcie_total_vfs = bounded<uint8_t>(val, "pcie.total_vfs");

    // The platform section is tested first, so an entry that has both sections is read as a
    // card-side one.
    if (val.get_child_optional("platform")) {
        read_counts(val, "platform.", true, spec->name,
                    {&spec->lif_count, &spec->rxq_count, &spec->txq_count, &spec->eq_count,
                     &spec->adminq_count, &spec->intr_count, &spec->cmb_size});
        spec->domain = val.get<std::string>("platform.domain", "");
    } else if (val.get_child_optional("pcie")) {
        read_counts(val, "pcie.pf_spec.", true, spec->name,
                    {&spec->lif_count, &spec->rxq_count, &spec->txq_count, &spec->eq_count,
                     &spec->adminq_count, &spec->intr_count, &spec->cmb_size});
        if (spec->pcie_total_vfs != 0) {
            if (val.get<std::string>("pcie.vf_type", "") == "kyv") {
                // eth_create reads this flag and, once the PF is registered, has the pass-through
                // device type build the VFs.
                spec->kyv_vf = 1;
                NIC_LOG_INFO("KYV VF configured: {}", spec->pcie_total_vfs);
            }
            // The VFs share one set of counts. Unlike the PF, they may leave out adminq_count,
            // which then reads as 0.
            read_counts(val, "pcie.vf_spec.", false, spec->name,
                        {&spec->vf_lif_count, &spec->vf_rxq_count, &spec->vf_txq_count,
                         &spec->vf_eq_count, &spec->vf_adminq_count, &spec->vf_intr_count,
                         &spec->vf_cmb_size});
        }
    } else {
        throw std::runtime_error("No valid bus type found");
    }

    // A given map replaces the profile's own address: mac_addr in the entry is not read, even when
    // the map has no line for this device. The profile's address counts when no map is passed, as
    // for the card-side devices.
    if (macs != nullptr) {
        auto it = macs->find(spec->name);
        if (it != macs->end()) {
            spec->mac_addr = parse_mac(it->second, spec->name);
            NIC_LOG_INFO("Updating mac for {} to {}", spec->name, it->second);
        }
    } else if (auto text = val.get_optional<std::string>("mac_addr")) {
        spec->mac_addr = parse_mac(*text, spec->name);
    }

    if (val.get_child_optional("rdma")) {
        read_rdma(val, spec.get());
    }

    if (auto word = val.get_optional<std::string>("type")) {
        // Has to come before the checks below, which all go by the type. An unrecognised word
        // gives ETH_UNKNOWN and no exception.
        spec->eth_type = str_to_eth_type(*word);
    }
    auto uplink = val.get_optional<uint32_t>("network.uplink");
    // A missing uplink becomes 0, which the port commands take as no uplink to configure. The two
    // management types below cannot do without one and are refused.
    spec->uplink_port_num = uplink.value_or(0);
    if (!uplink &&
        (spec->eth_type == ETH_MNIC_OOB_MGMT || spec->eth_type == ETH_MNIC_INBAND_MGMT)) {
        throw std::runtime_error(spec->name + ": a " + eth_type_to_str(spec->eth_type) +
                                 " device needs network.uplink");
    }
    // A card-side device is created by its name, which must fit the
    // creation request with its terminator.
    if (IsPlatformDev(spec->eth_type) && spec->name.size() >= MDEV_NAME_LEN) {
        throw std::runtime_error(spec->name + ": a card-side device name has at most " +
                                 std::to_string(MDEV_NAME_LEN - 1) + " characters");
    }

    spec->mtu = val.get<uint32_t>("network.mtu", 0);
    spec->port_ctrl = val.get<bool>("network.port_ctrl", true);
    // GetPeerLifId looks this word up as a device name, so without a device called "NONE" the
    // default means that there is no peer.
    spec->peer_name = val.get<std::string>("network.peer_name", "NONE");
    spec->qos_group = val.get<std::string>("qos_group", default_qos_group(spec->eth_type));
    spec->fw_update = val.get<bool>("extensions.fw_update", false);

    NIC_LOG_DEBUG("Creating eth device with name: {}, type: {}, pinned_uplink: {}, qos_group {}",
                  spec->name, eth_type_to_str(spec->eth_type), spec->uplink_port_num,
                  spec->qos_group);
    // Ownership passes to the caller here, after the last step that can throw.
    return spec.release();
}
