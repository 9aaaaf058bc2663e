// The RDMA manager of the platform: what the device manager's pipeline
// client asks of a pipeline's RDMA support, per LIF.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::platform {

class rdmamgr {
public:
    // The arguments after the LIF id are the platform's RDMA sizing of the
    // LIF, passed through as they come.
    virtual sdk_ret_t lif_init(uint32_t lif, uint32_t arg1, uint32_t arg2, uint32_t arg3,
                               uint64_t arg4, uint32_t arg5, uint32_t arg6) = 0;
    // The card-memory bases of a LIF's page and key tables.
    virtual uint64_t rdma_get_pt_base_addr(uint32_t lif) = 0;
    virtual uint64_t rdma_get_kt_base_addr(uint32_t lif) = 0;
    virtual ~rdmamgr();
};

}    // namespace sdk::platform
