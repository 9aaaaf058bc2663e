// The resources of one emulated PCIe device as a client hands them to the
// PCIe manager (424 bytes, little endian): the device type, then one block
// for the physical function and one for its virtual functions.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t PCIEHDEVICE_NAME_LEN = 32;
constexpr uint32_t PCIEHDEVICE_QTYPES = 8;
constexpr uint32_t PCIEHDEVICE_KEY_LEN = 40;

enum pciehdevice_type_e : uint8_t {
    PCIEHDEVICE_NONE = 0,
    PCIEHDEVICE_ETH = 1,
    PCIEHDEVICE_MGMTETH = 2,
    PCIEHDEVICE_ACCEL = 3,
    PCIEHDEVICE_NVME = 4,
    PCIEHDEVICE_VIRTIO = 5,
    PCIEHDEVICE_PCIESTRESS = 6,
    PCIEHDEVICE_DEBUG = 7,
    PCIEHDEVICE_RCDEV = 8,
    PCIEHDEVICE_CRYPT = 9,      // the crypto offload device
    PCIEHDEVICE_ETH_KYV = 10,    // Ethernet with pass-through VFs
};

// What the devices of one function (the PF, or each of its VFs) get.
struct pciehdev_fn_res_s {
    char name[PCIEHDEVICE_NAME_LEN];
    uint8_t port;
    uint8_t rsvd0[15];
    uint8_t flags;            // bit 1: the block describes VFs
    uint8_t rsvd1;
    uint16_t totalvfs;
    uint32_t lifb;            // first LIF id
    uint32_t lifc;            // LIFs (per VF in the VF block)
    uint32_t intrb;           // first interrupt
    uint32_t intrc;           // interrupts (per VF in the VF block)
    uint8_t intr_flags;
    uint8_t rsvd2[3];
    uint32_t npids;           // RDMA process ids
    uint64_t cmbpa;           // controller memory buffer
    uint32_t cmbsz;
    uint8_t dev_flags;
    uint8_t rsvd3[7];
    uint32_t romsz;           // option ROM
    uint64_t rompa;
    uint8_t rsvd4[16];
    uint64_t barpa;           // the device-command page (first VF's in the VF block)
    uint32_t barsz;
    uint32_t barstride;       // between the VFs' pages
    uint32_t devparam;
    uint8_t rsvd5[4];
    uint64_t mac;
    uint8_t qtype_params[PCIEHDEVICE_QTYPES];
    uint8_t mgmt_key[PCIEHDEVICE_KEY_LEN];
};

struct pciehdevice_resources_s {
    uint8_t type;    // pciehdevice_type_e
    uint8_t rsvd[7];
    pciehdev_fn_res_s pfres;
    pciehdev_fn_res_s vfres;
};

static_assert(sizeof(pciehdev_fn_res_s) == 208);
static_assert(sizeof(pciehdevice_resources_s) == 424);
// The offsets the Ethernet device fills, within the whole record.
static_assert(offsetof(pciehdevice_resources_s, pfres.name) == 8);
static_assert(offsetof(pciehdevice_resources_s, pfres.port) == 40);
static_assert(offsetof(pciehdevice_resources_s, pfres.totalvfs) == 58);
static_assert(offsetof(pciehdevice_resources_s, pfres.lifb) == 60);
static_assert(offsetof(pciehdevice_resources_s, pfres.intrc) == 72);
static_assert(offsetof(pciehdevice_resources_s, pfres.intr_flags) == 76);
static_assert(offsetof(pciehdevice_resources_s, pfres.npids) == 80);
static_assert(offsetof(pciehdevice_resources_s, pfres.cmbpa) == 88);
static_assert(offsetof(pciehdevice_resources_s, pfres.cmbsz) == 96);
static_assert(offsetof(pciehdevice_resources_s, pfres.dev_flags) == 100);
static_assert(offsetof(pciehdevice_resources_s, pfres.romsz) == 108);
static_assert(offsetof(pciehdevice_resources_s, pfres.rompa) == 112);
static_assert(offsetof(pciehdevice_resources_s, pfres.barpa) == 136);
static_assert(offsetof(pciehdevice_resources_s, pfres.barsz) == 144);
static_assert(offsetof(pciehdevice_resources_s, pfres.devparam) == 152);
static_assert(offsetof(pciehdevice_resources_s, pfres.mac) == 160);
static_assert(offsetof(pciehdevice_resources_s, pfres.qtype_params) == 168);
static_assert(offsetof(pciehdevice_resources_s, pfres.mgmt_key) == 176);
static_assert(offsetof(pciehdevice_resources_s, vfres.flags) == 264);
static_assert(offsetof(pciehdevice_resources_s, vfres.lifb) == 268);
static_assert(offsetof(pciehdevice_resources_s, vfres.intrb) == 276);
static_assert(offsetof(pciehdevice_resources_s, vfres.intr_flags) == 284);
static_assert(offsetof(pciehdevice_resources_s, vfres.barpa) == 344);
static_assert(offsetof(pciehdevice_resources_s, vfres.barstride) == 356);
static_assert(offsetof(pciehdevice_resources_s, vfres.qtype_params) == 376);
