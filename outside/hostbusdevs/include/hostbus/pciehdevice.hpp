// The emulated device models: a function tree built from a client's
// resource record (hostbus/pciehdevice_resources.hpp).
//
// Every function gets the vendor and subsystem ids of the device tree's
// params, device id 0x1002 (Ethernet PF, also the PF of Ethernet with
// pass-through VFs), 0x1003 (its VFs), 0x1004 (management) or 0x100d
// (crypto, class 0x108000: an encryption controller), a PCI
// Express capability at 0x40, MSI-X at 0x70 (the table at BAR 0 offset
// 0x6000, the pending bits at 0x7000) and, for a PF with VFs, SR-IOV at
// 0x100. BARs, all 64-bit memory: BAR 0 the 32 KiB register region (the
// command page of the record at offset 0, the control blocks of the
// function's interrupts at 8192, 32 bytes each, served by the interrupt
// block of irq/intr_block.hpp, and their MSI-X entries at 0x6000, 16 bytes
// each, in the interrupt registers of irq/intr.hpp), BAR 2 a doorbell page per LIF (reaching the chip's
// doorbells of that LIF), BAR 4 the controller memory buffer when the
// record sizes one, and the option ROM when sized. The debug device's
// command page is a notify region: its owner hears of each host write.
#pragma once

#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice_resources.hpp"

constexpr uint16_t PCIEHDEVICE_ETH_PF_ID = 0x1002;
constexpr uint16_t PCIEHDEVICE_ETH_VF_ID = 0x1003;
constexpr uint16_t PCIEHDEVICE_MGMT_ID = 0x1004;
constexpr uint16_t PCIEHDEVICE_DEBUG_ID = 0x100b;
constexpr uint16_t PCIEHDEVICE_CRYPT_ID = 0x100d;
constexpr uint64_t PCIEHDEVICE_REGS_BAR_SIZE = 32768;
constexpr uint64_t PCIEHDEVICE_INTR_CTRL_OFFSET = 8192;
constexpr uint64_t PCIEHDEVICE_MSIX_TABLE_OFFSET = 0x6000;
constexpr uint64_t PCIEHDEVICE_MSIX_PBA_OFFSET = 0x7000;

// Registers the models: 0.
int pciehdevice_init(void);
// The PF (with its VFs as children) the record describes, for kinds 1 to
// 10; null for any other kind, more than 64 VFs, or before init.
pciehdev_t *pciehdevice_new(const pciehdevice_resources_s *res);
