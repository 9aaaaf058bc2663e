// Host interfaces: interfaces of kind host, created through the interface
// operations, and the MACs the card's configuration gives their names.
#include "api/host_if.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "api/if_api.hpp"
#include "api/if_state.hpp"
#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"

namespace api {

namespace {

// Guards the two containers below, not the entries in the interface store.
std::mutex g_mtx;
std::map<std::string, std::array<uint8_t, QDX_MAC_LEN>> g_configured_macs;
std::set<uint32_t> g_notified;    // by interface index

// Gives null for an interface of another kind too, so the callers answer an uplink's key just as
// they answer an unknown one. The entry returned still belongs to the store.
if_entry *
find_host_if (const qdx_obj_key_s *key)
{
    if (g_qdx_state == nullptr || key == nullptr) {
        return nullptr;
    }
    if_entry *entry = g_qdx_state->if_db()->find(key);
    return entry && entry->type() == QDX_IF_TYPE_HOST ? entry : nullptr;
}

std::string
key_args (const qdx_obj_key_s *key)
{
    return key ? std::string("key=") + key->str() : std::string("(null)");
}

std::string
mac_args (const uint8_t *mac)
{
    // sizeof counts the pattern's terminator: 17 characters and the null make 18 bytes.
    char text[sizeof("00:00:00:00:00:00")];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    return text;
}

sdk::sdk_ret_t
create (qdx_host_if_spec_s *spec)
{
    if (spec == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    // A LIF created again (the device manager's next pipeline-up) finds its
    // host interface as it was.
    if (find_host_if(&spec->key)) {
        // The spec's name and MAC are not applied to the existing interface; the update calls
        // below change those.
        return sdk::SDK_RET_OK;
    }
    qdx_if_spec_s if_spec = {};
    if_spec.key = spec->key;
    if_spec.type = QDX_IF_TYPE_HOST;
    if_spec.admin_state = QDX_IF_STATE_UP;
    memcpy(if_spec.host.name, spec->name, sizeof(if_spec.host.name));
    memcpy(if_spec.host.mac, spec->mac, sizeof(if_spec.host.mac));
    // A key held by an interface of another kind passes the check above, because find_host_if
    // hides it, and is refused here: if_create looks the key up whatever its type and returns
    // ENTRY_EXISTS.
    return if_create(&if_spec);
}

}    // namespace

sdk::sdk_ret_t
qdx_host_if_create (qdx_host_if_spec_s *spec)
{
    // strnlen stops at the end of the array, so a name that fills it without a terminator is still
    // logged without reading further.
    std::string args = spec ? key_args(&spec->key) + " name=" +
                                  std::string(spec->name, strnlen(spec->name, sizeof(spec->name))) +
                                  " mac=" + mac_args(spec->mac)
                            : "(null)";
    return callrecord::serve("qdx_host_if_create", args, [&] { return create(spec); });
}

sdk::sdk_ret_t
qdx_host_if_create_notify (qdx_obj_key_s *key)
{
    return callrecord::serve("qdx_host_if_create_notify", key_args(key), [&] {
        if_entry *entry = find_host_if(key);
        if (entry == nullptr) {
            return sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        std::lock_guard<std::mutex> lock(g_mtx);
        // A repeated notification changes nothing, since the set holds an index once.
        g_notified.insert(entry->ifindex());
        return sdk::SDK_RET_OK;
    });
}

// Works from the key's bytes alone and does not look in the store, so an unknown key simply gives
// false. The key must not be null.
bool
host_if_notified (const qdx_obj_key_s *key)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    return g_notified.count(ifindex_of_key(*key)) != 0;
}

sdk::sdk_ret_t
qdx_host_if_update_mac (qdx_obj_key_s *key, uint8_t *mac)
{
    std::string args = key_args(key) + (mac ? " mac=" + mac_args(mac) : " (null)");
    return callrecord::serve("qdx_host_if_update_mac", args, [&] {
        if_entry *entry = find_host_if(key);
        if (entry == nullptr || mac == nullptr) {
            // The missing interface is reported first: an unknown key together with a null MAC
            // gives ENTRY_NOT_FOUND, not INVALID_ARG.
            return entry ? sdk::SDK_RET_INVALID_ARG : sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        // Changes the entry directly and not through if_update, so the implementation object is
        // not called for it.
        entry->set_mac(mac);
        return sdk::SDK_RET_OK;
    });
}

sdk::sdk_ret_t
qdx_host_if_update_name (qdx_obj_key_s *key, std::string name)
{
    return callrecord::serve("qdx_host_if_update_name", key_args(key) + " name=" + name, [&] {
        if_entry *entry = find_host_if(key);
        if (entry == nullptr) {
            return sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        // set_name cuts a name that is too long for the entry's field, so the call succeeds with a
        // shortened name.
        entry->set_name(name.c_str());
        return sdk::SDK_RET_OK;
    });
}

// Reduces the entry's state to two values: whatever is not DOWN is written as UP. On failure the
// caller's state is left untouched.
sdk::sdk_ret_t
qdx_host_if_admin_state (qdx_obj_key_s *key, qdx_if_state_e *state)
{
    return callrecord::serve("qdx_host_if_admin_state", key_args(key), [&] {
        if_entry *entry = find_host_if(key);
        if (entry == nullptr || state == nullptr) {
            return entry ? sdk::SDK_RET_INVALID_ARG : sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        *state = entry->admin_state() == QDX_IF_STATE_DOWN ? QDX_IF_STATE_DOWN : QDX_IF_STATE_UP;
        return sdk::SDK_RET_OK;
    });
}

sdk::sdk_ret_t
host_if_mac_read (char *name, uint8_t *mac)
{
    // The record and the lookup need a real string even for a null name; the check below then
    // refuses the null name whatever the lookup found.
    std::string key = name ? name : "";
    return callrecord::serve("host_if_mac_read", "name=" + key, [&] {
        std::lock_guard<std::mutex> lock(g_mtx);
        auto it = g_configured_macs.find(key);
        if (name == nullptr || mac == nullptr || it == g_configured_macs.end()) {
            return sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        memcpy(mac, it->second.data(), QDX_MAC_LEN);
        return sdk::SDK_RET_OK;
    });
}

// Takes key and MAC from an interface spec and sets the entry alone. As it does not go through
// if_update, an implementation object can call it in the middle of an update without starting
// another one.
sdk::sdk_ret_t
qdx_host_if_mac_update (qdx_if_spec_s *spec)
{
    std::string args =
        spec ? key_args(&spec->key) + " mac=" + mac_args(spec->host.mac) : "(null)";
    return callrecord::serve("qdx_host_if_mac_update", args, [&] {
        if_entry *entry = spec ? find_host_if(&spec->key) : nullptr;
        if (entry == nullptr) {
            return sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        entry->set_mac(spec->host.mac);
        return sdk::SDK_RET_OK;
    });
}

void
host_if_mac_configure (const std::string &name, const uint8_t *mac)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    // operator[] makes the record for a new name, and a second MAC for the same name replaces the
    // first. The caller's array must hold QDX_MAC_LEN bytes.
    std::copy(mac, mac + QDX_MAC_LEN, g_configured_macs[name].begin());
}

// Forgets the configured MACs only; interfaces already created keep the MAC in their entry.
void
host_if_mac_clear (void)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    g_configured_macs.clear();
}

}    // namespace api
