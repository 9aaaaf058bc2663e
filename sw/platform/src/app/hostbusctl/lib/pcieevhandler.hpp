// The PCIe manager's events as `pciemgr monitor` prints them, one line (or
// two) each on standard output.
#pragma once

#include "hostbus/pciemgr.hpp"

namespace hostbusctl {

class pcieevhandler : public pciemgr::evhandler {
public:
    ~pcieevhandler() override;
    void memrd(int port, uint32_t lif, const pciesvc_memrw_notify_s *info) override;
    void memwr(int port, uint32_t lif, const pciesvc_memrw_notify_s *info) override;
    void hostup(int port) override;
    void hostdn(int port) override;
    void sriov_numvfs(int port, uint32_t lif, uint16_t numvfs) override;
    void reset(int port, uint32_t rsttype, uint32_t lifb, uint32_t lifc) override;
};

}    // namespace hostbusctl
