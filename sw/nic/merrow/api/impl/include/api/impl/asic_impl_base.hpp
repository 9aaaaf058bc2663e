// The chip's implementation object: it loads the MPU program sets of the
// chip's configuration record, and its monitor runs on the agent's timer.
#pragma once

#include "sdk/asic/asic.hpp"
#include "sdk/sdk_ret.hpp"

namespace api::impl {

class asic_impl_base {
public:
    // Null when the record cannot be served.
    static asic_impl_base *factory(sdk::asic::asic_cfg_s *asic_cfg);
    static void destroy(asic_impl_base *impl);

    virtual ~asic_impl_base();
    // Loads each program set of the record into the start of its region;
    // a set that cannot be loaded stops the process.
    virtual sdk::sdk_ret_t asic_init(sdk::asic::asic_cfg_s *asic_cfg);
    // The periodic check of the chip's interrupts and counters.
    virtual void monitor(void);

protected:
    asic_impl_base() = default;
};

}    // namespace api::impl
