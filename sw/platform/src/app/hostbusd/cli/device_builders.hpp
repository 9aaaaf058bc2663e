// The device kinds the command line's "add" builds: each fills a device's
// resource record from its defaults and its options, as a client of the
// server would send it.
#pragma once

#include <cstdint>

#include "hostbus/pciehdevice_resources.hpp"

struct device_kind_s;

// Where the BAR-address allocator starts; it moves 4096 bytes (or the
// VFs' BARs rounded up to 4096) for each device that takes a BAR.
constexpr uint64_t BAR_ALLOC_BASE = 0x13d000000;
// The management key the mgmteth devices get unless HOSTBUSD_MGMTETH_KEY
// names another: one fixed key for the simulated card.
constexpr const char MGMTETH_KEY_DEFAULT[] = "simkey0011223344556";
constexpr const char MGMTETH_KEY_ENV[] = "HOSTBUSD_MGMTETH_KEY";

// The kind of that name ("accel", "debug", "eth", "mgmteth", "nvme",
// "pciestress", "rcdev", "virtio"), or null.
device_kind_s *device_kind_find(const char *name);
// Fills res from the kind's defaults and the words of "add" from the kind
// on: 0, or -1 after printing the argument refused.
int device_record_fill(device_kind_s *kind, int argc, char *argv[], pciehdevice_resources_s *res);
// Builds the filled device and adds it to its port's tree, printing its
// name; the kind's counter (eth and mgmteth share one) then moves on.
void device_build(device_kind_s *kind, const pciehdevice_resources_s *res);
