// A device's resource record as tests hand it to the device models: LIF 65
// and 4 interrupts, one 4096-byte BAR at barpa, and with VFs, VF LIFs from
// 66 with their BARs following the PF's.
#pragma once

#include <cstdint>
#include <cstring>

#include "hostbus/pciehdevice_resources.hpp"

inline pciehdevice_resources_s
sample_device_record (uint8_t type, const char *name, uint64_t barpa, uint16_t totalvfs,
                      uint8_t port = 0)
{
    pciehdevice_resources_s res{};
    res.type = type;
    strncpy(res.pfres.name, name, sizeof(res.pfres.name) - 1);
    res.pfres.port = port;
    res.pfres.lifb = 65;
    res.pfres.lifc = 1;
    res.pfres.intrc = 4;
    res.pfres.totalvfs = totalvfs;
    res.pfres.barpa = barpa;
    res.pfres.barsz = 4096;
    if (totalvfs) {
        res.vfres.flags = 2;
        res.vfres.lifb = 66;
        res.vfres.lifc = 1;
        res.vfres.barpa = barpa + 4096;
        res.vfres.barsz = 4096;
        res.vfres.barstride = 4096;
    }
    return res;
}
