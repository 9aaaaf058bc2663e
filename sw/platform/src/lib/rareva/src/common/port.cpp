/*
 * Keeps one Port object per port number in a static map and reads or changes each port's settings
 * through the device API. A port enters the map through factory and then needs Init, because
 * GetPortInfo, SetPortConfig and SetPortAttr answer an error until dev_api_ is set. Port number 0
 * has no device port to ask, so its information is borrowed from another port in the map or filled
 * with defaults. SetPortAttr reads the whole configuration, replaces one field and hands the
 * result to SetPortConfig.
 */
#include "rareva/port.hpp"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "rareva/logger.hpp"
#include "sdk/platform/devapi/devapi.hpp"

namespace rareva {

using sdk::platform::port_config_s;
using sdk::platform::port_status_s;

namespace {

// Where each port_attr_t's field lies in the configuration.
struct config_field_s {
    size_t offset;
    size_t size;
};

// Indexed directly by port_attr_t in SetPortAttr, so the entries must stay in the order of that
// enum's values; a swapped pair would copy the wrong field.
constexpr config_field_s config_fields[] = {
    {offsetof(port_config_s, state), sizeof(port_config_s::state)},
    {offsetof(port_config_s, speed), sizeof(port_config_s::speed)},
    {offsetof(port_config_s, mtu), sizeof(port_config_s::mtu)},
    {offsetof(port_config_s, an_enable), sizeof(port_config_s::an_enable)},
    {offsetof(port_config_s, fec_type), sizeof(port_config_s::fec_type)},
    {offsetof(port_config_s, pause_type), sizeof(port_config_s::pause_type)},
    {offsetof(port_config_s, loopback_mode), sizeof(port_config_s::loopback_mode)},
    {offsetof(port_config_s, stats_reset), sizeof(port_config_s::stats_reset)},
};

constexpr uint32_t DEFAULT_PORT_SPEED = 1000;

}    // namespace

// Owns the ports: each is deleted by destroy or destroy_all. Being ordered by number, it makes
// every search below meet the lowest number first.
std::map<uint32_t, Port *> Port::ports;

Port::~Port()
{
    link_signal_.disconnect_all_slots();
    xcvr_signal_.disconnect_all_slots();
}

// A number already in the map returns the existing port, and uplink_id and oob are then ignored.
Port *
Port::factory (uint32_t uplink_id, uint32_t port_no, bool oob)
{
    auto it = ports.find(port_no);
    if (it != ports.end()) {
        return it->second;
    }
    Port *port = new Port(uplink_id, port_no, oob);
    ports[port_no] = port;
    return port;
}

// The port must still be alive, since its number is read before the map is consulted. A port that
// the map does not hold under that number is left alone.
void
Port::destroy (Port *port)
{
    if (port == nullptr) {
        return;
    }
    auto it = ports.find(port->port_no_);
    if (it == ports.end() || it->second != port) {
        return;
    }
    ports.erase(it);
    delete port;
}

void
Port::destroy_all (void)
{
    // The map holds dangling pointers until the clear below; that works because the destructor
    // does not touch the map.
    for (auto &[port_no, port] : ports) {
        delete port;
    }
    ports.clear();
}

Port *
Port::GetPortByNo (uint32_t port_no)
{
    auto it = ports.find(port_no);
    return it == ports.end() ? nullptr : it->second;
}

Port *
Port::GetOOBPort (void)
{
    for (auto &[port_no, port] : ports) {
        if (port->oob_) {
            return port;
        }
    }
    return nullptr;
}

// Only selector 0 names a port: the lowest-numbered one that is neither out-of-band nor port 0.
Port *
Port::GetInbandPort (int selector)
{
    if (selector != 0) {
        return nullptr;
    }
    for (auto &[port_no, port] : ports) {
        if (!port->oob_ && port_no != 0) {
            return port;
        }
    }
    return nullptr;
}

std::vector<Port *>
Port::GetAllPorts (void)
{
    std::vector<Port *> all;
    for (auto &[port_no, port] : ports) {
        all.push_back(port);
    }
    return all;
}

// A null dev_api leaves dev_api_ as it was, and the caller learns of it only from the log.
void
Port::Init (sdk::platform::devapi *dev_api)
{
    if (dev_api == nullptr) {
        NIC_LOG_ERR("uplink id {} port {}: Uninitialized devapi", uplink_id_, port_no_);
        return;
    }
    dev_api_ = dev_api;
    if (port_no_ != 0) {
        // The pipeline keeps its uplinks as interfaces of its own: the call
        // only tells it of the port, so its answer is not checked.
        dev_api_->uplink_create(uplink_id_, port_no_, oob_);
    }
    NIC_LOG_INFO("uplink id {} port {}: Initialized", uplink_id_, port_no_);
}

// Both config and status must be non-null, as each path that succeeds writes status->id.
sdk::sdk_ret_t
Port::GetPortInfo (port_config_s *config, port_status_s *status, bool use_oob)
{
    if (dev_api_ == nullptr) {
        NIC_LOG_ERR("uplink id {} port {}: Uninitialized devapi", uplink_id_, port_no_);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    if (port_no_ != 0) {
        if (dev_api_->port_get_info(port_no_, config, status) != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("uplink id {} port {}: failed to get port info", uplink_id_, port_no_);
            return sdk::SDK_RET_ERR;
        }
        status->id = port_no_;
        return sdk::SDK_RET_OK;
    }

    Port *reference = use_oob ? GetOOBPort() : GetInbandPort(0);
    if (reference == nullptr) {
        // With no port to borrow from, just these fields are set; the others keep what the caller
        // passed in.
        config->speed = DEFAULT_PORT_SPEED;
        config->state = sdk::platform::PORT_ADMIN_STATE_UP;
        config->fec_type = sdk::platform::PORT_FEC_TYPE_NONE;
        status->speed = DEFAULT_PORT_SPEED;
        status->status = sdk::platform::PORT_OPER_STATUS_UP;
        status->fec_type = sdk::platform::PORT_FEC_TYPE_NONE;
        status->id = 0;
        return sdk::SDK_RET_OK;
    }
    // Passing false makes the recursion end: GetInbandPort does not return port 0, so a further
    // step reaches a numbered port or the defaults.
    if (reference->GetPortInfo(config, status, false) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("uplink id {} port {}: failed to get port info", uplink_id_, port_no_);
        return sdk::SDK_RET_ERR;
    }
    // The port without a physical port of its own is always up.
    config->state = sdk::platform::PORT_ADMIN_STATE_UP;
    status->status = sdk::platform::PORT_OPER_STATUS_UP;
    status->id = 0;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
Port::SetPortConfig (port_config_s *config)
{
    if (dev_api_ == nullptr) {
        NIC_LOG_ERR("uplink id {} port {}: Uninitialized devapi", uplink_id_, port_no_);
        return sdk::SDK_RET_ERR;
    }
    sdk::sdk_ret_t ret = dev_api_->port_set_config(port_no_, config);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("uplink id {} port {}: failed to set port config, ret {}", uplink_id_,
                    port_no_, static_cast<uint32_t>(ret));
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Only the field that attr selects is taken from config; the rest is read back from the device, so
// other settings survive the write.
sdk::sdk_ret_t
Port::SetPortAttr (port_config_s *config, port_attr_t attr)
{
    if (dev_api_ == nullptr) {
        NIC_LOG_ERR("uplink id {} port {}: Uninitialized devapi", uplink_id_, port_no_);
        return sdk::SDK_RET_ERR;
    }
    port_config_s current = {};
    if (dev_api_->port_get_info(port_no_, &current, nullptr) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("uplink id {} port {}: failed to get port config", uplink_id_, port_no_);
        return sdk::SDK_RET_ERR;
    }
    // Tested after the read, so a failed read answers SDK_RET_ERR even for an unknown attribute.
    // The table has 8 entries, so 8 is the first value refused.
    if (attr >= std::size(config_fields)) {
        NIC_LOG_ERR("uplink id {} port {}: unknown attribute {}", uplink_id_, port_no_,
                    static_cast<uint32_t>(attr));
        return sdk::SDK_RET_INVALID_OP;
    }
    const config_field_s &field = config_fields[attr];
    auto *wanted = reinterpret_cast<const uint8_t *>(config) + field.offset;
    auto *applied = reinterpret_cast<uint8_t *>(&current) + field.offset;
    // An unchanged value is not written again: asking for an mtu of 9000 on a port already at 9000
    // returns success without port_set_config.
    if (memcmp(wanted, applied, field.size) == 0) {
        return sdk::SDK_RET_OK;
    }
    memcpy(applied, wanted, field.size);
    return SetPortConfig(&current);
}

boost::signals2::connection
Port::SubscribeLinkEvent (const port_signal_t::slot_type &slot)
{
    return link_signal_.connect(slot);
}

boost::signals2::connection
Port::SubscribeXcvrEvent (const port_signal_t::slot_type &slot)
{
    return xcvr_signal_.connect(slot);
}

}    // namespace rareva
