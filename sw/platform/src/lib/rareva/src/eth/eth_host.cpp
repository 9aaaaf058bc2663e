// A host function's registration with the PCIe manager: its option ROM in
// card memory and the resource record of the PF and its VFs.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "hostbus/pciemgr.hpp"
#include "rareva/device_host.hpp"
#include "rareva/eth.hpp"
#include "rareva/logger.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

constexpr const char *OPROM_DIR = "/nic/oprom/";
constexpr uint32_t OPROM_COPY_BLOCK = 4096;
constexpr uint32_t ETH_DEVPARAM_QUEUES = 1024;
constexpr uint8_t PCIEHDEV_FN_IS_VF = 0x2;
constexpr uint8_t PCIEHDEV_FLAG_SET = 0x1;

// The queue-type parameters the PCIe manager gets for each function.
constexpr uint8_t QTYPE_PARAMS[PCIEHDEVICE_QTYPES] = {27, 27, 27, 27, 27, 23, 24, 0};
// Replaces the first entry, 27, when the device has no event queues.
constexpr uint8_t QTYPE0_PARAM_NO_EQ = 24;

// The smallest power of two that is not below size: 0 gives 1, 4096 stays 4096 and 5000 gives
// 8192. The size must not exceed 2^63, the largest power the type can hold.
uint64_t
round_up_pow2 (uint64_t size)
{
    uint64_t bar = 1;
    while (bar < size) {
        bar <<= 1;
    }
    return bar;
}

void
copy_name (char (&field)[PCIEHDEVICE_NAME_LEN], const std::string &name)
{
    // At most length minus one characters are copied and strncpy adds no NUL to a cut name, so the
    // field must be zeroed beforehand. CreateHostDevice does that by value-initializing the
    // record.
    strncpy(field, name.c_str(), sizeof(field) - 1);
}

}    // namespace

// True also covers a device with no ROM to load; false means that a configured ROM could not be
// loaded. In both cases a zero address and size tell CreateHostDevice that there is no ROM.
bool
Eth::LoadOprom (void)
{
    // Cleared first, so that each early return below leaves no ROM recorded.
    dev_resources.rom_mem_addr = 0;
    dev_resources.rom_mem_size = 0;
    const char *file;
    switch (spec->oprom) {
    case OPROM_UEFI:
        file = "vorta.efirom";
        break;
    case OPROM_LEGACY:
        file = "vorta.rom";
        break;
    case OPROM_UNIFIED:
        NIC_LOG_ERR("Not implemented!");
        return true;
    default:
        NIC_LOG_DEBUG("{}: No oprom configured", Name());
        return true;
    }

    const std::string path = sdk::card_path(std::string(OPROM_DIR) + file);
    NIC_LOG_DEBUG("{}: Opening oprom {}", Name(), path);
    // Opened at its end so that tellg gives the file's size; the seek then rewinds it for the
    // copy.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        NIC_LOG_ERR("{}: Failed to open oprom : {}", Name(), strerror(errno));
        return false;
    }
    const uint64_t file_size = uint64_t(in.tellg());
    in.seekg(0);
    if (file_size == 0) {
        return true;    // an empty ROM is no ROM
    }

    const uint64_t bar_size = round_up_pow2(file_size);
    // The size is recorded in 32 bits. As it is a power of two, the largest that passes is 2^31; a
    // file one byte longer would round to 2^32 and is rejected.
    if (bar_size > UINT32_MAX) {
        NIC_LOG_ERR("{}: oprom of {} bytes is too large", Name(), file_size);
        return false;
    }
    // Twice the BAR, so that a block aligned to the BAR's size fits in it.
    const uint64_t block = devcmd_region->alloc(2 * bar_size, 64);
    if (block == 0) {
        NIC_LOG_ERR("{}: Failed to allocate {} bytes for the oprom", Name(), 2 * bar_size);
        return false;
    }
    // Rounds up to the next multiple of the BAR size; the mask works because that size is a power
    // of two. A block at 0x12340 with a BAR of 0x10000 gives 0x20000, and the ROM ends at 0x30000,
    // inside the block's end at 0x32340.
    const uint64_t addr = (block + bar_size - 1) & ~(bar_size - 1);
    dev_resources.rom_mem_addr = addr;
    dev_resources.rom_mem_size = uint32_t(bar_size);
    NIC_LOG_INFO("{}: rom_mem_addr {:#x} rom_mem_size {} rom_file_size {} rom_bar_size {}",
                 Name(), addr, bar_size, file_size, bar_size);
    if (addr % bar_size != 0) {
        NIC_LOG_ERR("{}: rom_mem_addr is not naturally aligned", Name());
        dev_resources.rom_mem_addr = 0;
        dev_resources.rom_mem_size = 0;
        return false;
    }

    NIC_LOG_INFO("{}: Writing oprom", Name());
    std::vector<uint8_t> buf(OPROM_COPY_BLOCK);
    uint64_t done = 0;
    // The last read usually comes up short and sets the stream's fail state, so the loop tests the
    // byte count and not the stream. A file of 5000 bytes takes one pass of 4096 and one of 904.
    while (done < file_size && in.read(reinterpret_cast<char *>(buf.data()), buf.size()).gcount()) {
        const uint64_t n = uint64_t(in.gcount());
        sdk::lib::pal_mem_wr(addr + done, buf.data(), n, 0);
        done += n;
    }
    // Zeroes the rest of the BAR, so the host does not read what the memory held before. For the
    // file of 5000 bytes that is 3192 bytes up to 8192.
    sdk::lib::pal_memset(addr + done, 0, bar_size - done, 0);
    NIC_LOG_INFO("{}: Finished writing oprom", Name());
    return true;
}

bool
Eth::CreateHostDevice (void)
{
    if (!IsHostDev(spec->eth_type)) {
        return false;
    }
    // A failed ROM load does not stop the registration: LoadOprom has left the address and size at
    // zero, and the device is registered without a ROM.
    if (!LoadOprom()) {
        NIC_LOG_ERR("{}: Failed to load oprom", Name());
    }

    // Everything starts at zero, and fields not set below rely on it, such as the whole VF part
    // when there are no VFs.
    pciehdevice_resources_s res{};
    pciehdev_fn_res_s &pf = res.pfres;
    pciehdev_fn_res_s &vf = res.vfres;
    const eth_dev_res_t &dev = dev_resources;

    if (spec->eth_type == ETH_HOST) {
        NIC_LOG_DEBUG("{}: Creating Host device with total_vfs: {}", Name(), spec->pcie_total_vfs);
        res.type = PCIEHDEVICE_ETH;
        if (spec->kyv_vf) {
            NIC_LOG_INFO("{}: Create eth device with KYV support", Name());
            res.type = PCIEHDEVICE_ETH_KYV;
        }
        pf.devparam = ETH_DEVPARAM_QUEUES;
    } else {
        NIC_LOG_DEBUG("{}: Creating Host Management device", Name());
        res.type = PCIEHDEVICE_MGMTETH;
    }

    copy_name(pf.name, spec->name);
    pf.port = spec->pcie_port;
    pf.totalvfs = uint16_t(spec->pcie_total_vfs);
    pf.lifb = dev.lif_base;
    pf.lifc = spec->lif_count;
    pf.intrb = dev.intr_base;
    pf.intrc = spec->intr_count;
    pf.intr_flags = PCIEHDEV_FLAG_SET;
    pf.npids = spec->rdma_pid_count;
    pf.cmbpa = dev.cmb_mem_addr;
    pf.cmbsz = dev.cmb_mem_size;
    pf.dev_flags = PCIEHDEV_FLAG_SET;
    pf.romsz = dev.rom_mem_size;
    pf.rompa = dev.rom_mem_addr;
    pf.barpa = dev.regs_mem_addr;
    pf.barsz = VORTA_DEV_PAGE_SIZE;
    pf.mac = spec->mac_addr;
    memcpy(pf.qtype_params, QTYPE_PARAMS, sizeof(QTYPE_PARAMS));
    if (spec->eq_count == 0) {
        // Must come before the VF part below, which copies the PF's parameters with this change in
        // them.
        pf.qtype_params[0] = QTYPE0_PARAM_NO_EQ;
    }

    if (spec->pcie_total_vfs != 0) {
        vf.flags = PCIEHDEV_FN_IS_VF;
        if (spec->lif_count != 0) {
            // The VFs' LIFs begin where the PF's end: a base of 10 with 4 PF LIFs gives 14. The
            // interrupts are laid out the same way.
            vf.lifb = dev.lif_base + spec->lif_count;
            vf.lifc = 1;
        }
        if (spec->intr_count != 0) {
            vf.intrb = dev.intr_base + spec->intr_count;
            vf.intrc = spec->vf_intr_count;
            vf.intr_flags = spec->kyv_vf ? 0 : PCIEHDEV_FLAG_SET;
        }
        if (!spec->kyv_vf) {
            // The PF's command page comes first and the VFs' pages follow it, one page apart. KYV
            // VFs get no BAR here, and their interrupt flags stay 0.
            vf.barpa = dev.regs_mem_addr + VORTA_DEV_PAGE_SIZE;
            vf.barsz = VORTA_DEV_PAGE_SIZE;
            vf.barstride = VORTA_DEV_PAGE_SIZE;
        }
        memcpy(vf.qtype_params, pf.qtype_params, sizeof(vf.qtype_params));
    }

    pciemgr *client = host ? host->PcieMgr() : nullptr;
    // Without a PCIe manager there is nothing to register with, which counts as success.
    if (client == nullptr) {
        return true;
    }
    if (client->add_devres(&res) != 0) {
        NIC_LOG_ERR("{}: Failed to add PCI device to topology", Name());
        return false;
    }
    return true;
}
