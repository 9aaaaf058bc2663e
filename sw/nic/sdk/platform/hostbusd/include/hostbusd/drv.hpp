// The driver that services the chip's queues of the server's accesses to
// the emulated devices, the host-facing PCIe ports, and the card's
// internal management interface. Everything runs on the server's loop.
#pragma once

struct pciemgrenv_t;

// One driver's operations; any slot but name and probe may be null.
struct drv_ops_t {
    const char *name;
    int (*probe)(void);    // 0: usable
    int (*open)(pciemgrenv_t *env);
    void (*close)(pciemgrenv_t *env);
    int (*poll)(void);
    int (*upgrade_save)(void);
    int (*upgrade_restore)(void);
    int (*upgrade_delete)(void);
};

// The user-mode driver: an MSI pair per port, or polling.
extern const drv_ops_t drv_user;
// The kernel driver over "/dev/khostbus" below the card root; never
// selected here, for callers that set it up themselves.
extern const drv_ops_t drv_khostbus;

// Dispatch to the driver, selected at the first call (the user-mode one);
// an empty slot gives 0.
int drv_open(pciemgrenv_t *env);
void drv_close(pciemgrenv_t *env);
int drv_poll(void);
int drv_upgrade_save(void);
int drv_upgrade_restore(void);
int drv_upgrade_delete(void);

// Opens and configures every enabled port and starts their polling or
// interrupt; negative when a port cannot be, after closing those opened.
int ports_open(pciemgrenv_t *env);
void ports_close(pciemgrenv_t *env);

// Gives "int_mnic0" 169.254.B.1/24, B the host bus of the port's
// management device, and brings it up.
void config_int_mnic(int port);
