// The port status block in the host's layout, and the device's reading of
// its uplink into its port blocks.
#include "eth_port_status.hpp"

#include <cstring>

#include "rareva/eth.hpp"
#include "rareva/port.hpp"

using sdk::platform::port_status_s;

// Keeps a host-readable port block current from port_status_s records. Equal size and an equal
// xcvr offset are what allow the byte copies below. The two event functions change only the fields
// they name, while a refresh replaces the whole block and then restores what a plain copy would
// get wrong.
static_assert(sizeof(port_status_s) == sizeof(vorta_port_status));
static_assert(offsetof(port_status_s, xcvr) == offsetof(vorta_port_status, xcvr));

void
port_status_apply_link (vorta_port_status *block, const port_status_s &ev)
{
    block->id = ev.id;
    block->speed = ev.speed;
    // The old status has to be compared before it is overwritten below. A repeated down event adds
    // nothing, and 65535 wraps to 0.
    if (block->status == sdk::platform::PORT_OPER_STATUS_UP &&
        ev.status == sdk::platform::PORT_OPER_STATUS_DOWN) {
        block->link_down_count = uint16_t(block->link_down_count + 1);
    }
    block->status = ev.status;
    block->fec_type = ev.fec_type;
}

void
port_status_apply_xcvr (vorta_port_status *block, const port_status_s &ev)
{
    block->id = ev.id;
    block->speed = ev.speed;
    block->status = ev.status;
    memcpy(block->xcvr, &ev.xcvr, sizeof(block->xcvr));
}

void
port_status_apply_refresh (vorta_port_status *block, const port_status_s &st)
{
    // Saved first, because the copy covers the counter too.
    const uint16_t link_downs = block->link_down_count;
    memcpy(static_cast<void *>(block), &st, sizeof(*block));
    block->link_down_count = link_downs;
    block->fec_type = st.fec_type;
}

vorta_port_status *
Eth::PortStatusBlock (void)
{
    return reinterpret_cast<vorta_port_status *>(port_status);
}

sdk::sdk_ret_t
Eth::RefreshPortInfo (void)
{
    // The status is read into a local, so a failed reading leaves the host's block as it was.
    port_status_s fresh{};
    sdk::sdk_ret_t ret =
        port->GetPortInfo(reinterpret_cast<sdk::platform::port_config_s *>(port_config), &fresh,
                          spec->eth_type != ETH_HOST);
    if (ret == sdk::SDK_RET_OK) {
        port_status_apply_refresh(PortStatusBlock(), fresh);
    }
    return ret;
}
