/*
 * Supplies the defaults a concrete bus inherits: plain accessors over the identity strings set at
 * construction, and burst calls that refuse. Both burst directions end in one helper, which names
 * the interface in its message, so a derived bus that can burst overrides them.
 */
#include "csrint/cpu_bus_base.hpp"

#include "logmsg/log_msg.hpp"

namespace {

bool
burst_not_implemented (const char *what, const std::string &if_name,
                       const std::string &hier_path)
{
    std::shared_ptr<LogMsg> log = LogMsg::Instance();
    // The level is tested before the message is built, sparing the string work when level 1 is
    // off; msg gets the same level.
    if (log->is_wanted(1)) {
        log->msg(std::string("cpu burst ") + what + " not implemented. name=" + if_name +
                     " path:" + hier_path + "\n",
                 1);
    }
    return false;
}

}    // namespace

cpu_bus_base::cpu_bus_base(const std::string &if_name, const std::string &hier_path)
    : if_name(if_name), hier_path(hier_path)
{
}

cpu_bus_base::~cpu_bus_base() = default;

void
cpu_bus_base::set_agt_idx (uint32_t idx)
{
    agt_idx = idx;
}

uint32_t
cpu_bus_base::get_agt_idx (void)
{
    return agt_idx;
}

std::string
cpu_bus_base::get_if_name (void)
{
    return if_name;
}

std::string
cpu_bus_base::get_hier_path (void)
{
    return hier_path;
}

bool
cpu_bus_base::burst_write (uint32_t, uint64_t, uint32_t, const uint8_t *, csr_access_e, uint32_t,
                           bool)
{
    return burst_not_implemented("write", if_name, hier_path);
}

bool
cpu_bus_base::burst_read (uint32_t, uint64_t, uint32_t, uint8_t *, csr_access_e, uint32_t, bool)
{
    return burst_not_implemented("read", if_name, hier_path);
}

void
cpu_bus_base::flush_all_pending (void)
{
}
