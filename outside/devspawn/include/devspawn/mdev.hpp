// Card-side PCIe devices: management Ethernet (MNIC) and crypto (MCRYPT)
// functions that the card's own hypervisor sees. One device per name; each
// created device keeps the request it was made from, for tests to read
// back. Calls are logged through callrecord under their names and can be
// failed there; they may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MDEV_NAME_LEN = 36;

enum mdev_kind_e : uint32_t {
    MDEV_KIND_MNIC = 0,
    MDEV_KIND_MCRYPT = 1,
};

struct mdev_create_req {
    uint64_t regs_pa;        // the device's registers
    uint64_t drvcfg_pa;      // its interrupts' driver configuration
    uint64_t msixcfg_pa;     // its MSI-X configuration
    uint64_t doorbell_pa;
    uint32_t user_driver;    // 1: a driver other than the card's Ethernet driver serves it
    char name[MDEV_NAME_LEN];    // NUL-terminated
    uint32_t kind;           // mdev_kind_e
    uint32_t rsvd;
};

static_assert(sizeof(mdev_create_req) == 80);
static_assert(offsetof(mdev_create_req, user_driver) == 32);
static_assert(offsetof(mdev_create_req, name) == 36);
static_assert(offsetof(mdev_create_req, kind) == 72);

// 0 when the device exists afterwards; -EINVAL for a null request or a name
// that is empty or not terminated within its field, -EEXIST when a device
// of that name exists.
int create_mnic(mdev_create_req *req);
int create_mcrypt(mdev_create_req *req);
// 0 when the device is gone; -EINVAL for a null name, -ENOENT when no
// device has that name.
int remove_mdev(const char *name);

namespace devspawn {

// For tests: the request a device was created from; false when none has
// that name.
bool find(const std::string &name, mdev_create_req *req);
// The devices' names, in the order they were created.
std::vector<std::string> names(void);
// Removes every device.
void clear(void);

}    // namespace devspawn
