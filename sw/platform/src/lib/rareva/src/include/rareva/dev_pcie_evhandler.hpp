// The device manager's handler of the PCIe manager's events: host BAR
// accesses, host links and VF counts are logged; a reset goes to the
// device that claims the LIF.
#pragma once

#include "hostbus/pciemgr.hpp"

class DevPcieEvHandler : public pciemgr::evhandler {
public:
    ~DevPcieEvHandler() override;
    void memrd(int port, uint32_t lif, const pciesvc_memrw_notify_s *info) override;
    void memwr(int port, uint32_t lif, const pciesvc_memrw_notify_s *info) override;
    void hostup(int port) override;
    void hostdn(int port) override;
    void sriov_numvfs(int port, uint32_t lif, uint16_t numvfs) override;
    void reset(int port, uint32_t rsttype, uint32_t lifb, uint32_t lifc) override;
};
