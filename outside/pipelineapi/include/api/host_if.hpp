// Host interfaces: the host-facing side of a host LIF, kept by the API core
// under their keys with name, MAC and admin state. Each is an interface of
// kind host in the interface store, created through the interface
// operations. Every call is logged with its arguments and may be made to
// fail once (callrecord).
#pragma once

#include <cstdint>
#include <string>

#include "api/if_spec.hpp"
#include "api/qdx_obj_key.hpp"
#include "sdk/sdk_ret.hpp"

namespace api {

struct qdx_host_if_spec_s {
    qdx_obj_key_s key;    // built from 0xA0000000 | the LIF id
    uint8_t key_byte;
    char name[QDX_IF_NAME_LEN];    // at most 15 characters, terminated
    uint8_t is_vf;
    uint8_t mac[QDX_MAC_LEN];
};

// 0 when the host interface exists afterwards: a new one with admin state
// up, or the one of that key as it was. ENTRY_EXISTS for a key another kind
// of interface has, INVALID_ARG for a null spec.
sdk::sdk_ret_t qdx_host_if_create(qdx_host_if_spec_s *spec);
// The host interface's LIF is initialised; ENTRY_NOT_FOUND for an unknown
// key.
sdk::sdk_ret_t qdx_host_if_create_notify(qdx_obj_key_s *key);
sdk::sdk_ret_t qdx_host_if_update_mac(qdx_obj_key_s *key, uint8_t *mac);
// At most 15 characters of name are kept.
sdk::sdk_ret_t qdx_host_if_update_name(qdx_obj_key_s *key, std::string name);
// 0 with the state written (QDX_IF_STATE_UP or _DOWN).
sdk::sdk_ret_t qdx_host_if_admin_state(qdx_obj_key_s *key, qdx_if_state_e *state);
// 0 with the MAC written only when a MAC is configured for the name.
sdk::sdk_ret_t host_if_mac_read(char *name, uint8_t *mac);
// The implementation layer's MAC change of a host interface: the spec's MAC
// becomes the interface's.
sdk::sdk_ret_t qdx_host_if_mac_update(qdx_if_spec_s *spec);

// Whether the host interface of the key was notified as initialised.
bool host_if_notified(const qdx_obj_key_s *key);

// The MACs configured for host-interface names, as the card's
// configuration would give them.
void host_if_mac_configure(const std::string &name, const uint8_t *mac);
void host_if_mac_clear(void);

}    // namespace api
