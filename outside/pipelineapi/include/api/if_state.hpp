// The API core's interface store: one entry per interface (uplinks, host
// interfaces and the other kinds), found by its key or its interface index,
// each with the implementation object the pipeline made for it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_base.hpp"
#include "api/if_spec.hpp"
#include "api/qdx_obj_key.hpp"
#include "sdk/sdk_ret.hpp"

namespace api::impl {
class impl_base;
}

namespace api {

class if_entry : public api_base {
public:
    // From the spec record: key, kind, admin state, and for a host
    // interface its name (at most 15 characters) and MAC. The interface
    // index is the key's first four bytes.
    explicit if_entry(const qdx_if_spec_s &spec);

    // The spec record the entry holds now.
    qdx_if_spec_s spec(void) const;
    // "if-" and the key's text.
    std::string key2str(void) const;

    const qdx_obj_key_s &key(void) const { return key_; }
    uint32_t ifindex(void) const { return ifindex_; }
    uint32_t type(void) const { return type_; }
    uint32_t admin_state(void) const { return admin_state_; }
    const char *name(void) const { return name_; }
    const uint8_t *mac(void) const { return mac_; }
    api::impl::impl_base *impl(void) const { return impl_; }
    // The link manager's handle of the interface's port; null when it has
    // none.
    void *port(void) const { return port_; }

    void set_admin_state(uint32_t state) { admin_state_ = state; }
    void set_name(const char *name);
    void set_mac(const uint8_t *mac);
    void set_impl(api::impl::impl_base *impl) { impl_ = impl; }
    void set_port(void *port) { port_ = port; }

private:
    qdx_obj_key_s key_;
    uint8_t key_byte_ = 0;
    uint32_t ifindex_;
    uint32_t type_;
    uint32_t admin_state_;
    char name_[QDX_IF_NAME_LEN] = {};
    uint8_t mac_[QDX_MAC_LEN] = {};
    qdx_obj_key_s port_key_ = {};    // uplinks
    api::impl::impl_base *impl_ = nullptr;
    void *port_ = nullptr;
};

// The interface index that a key built from it carries.
uint32_t ifindex_of_key(const qdx_obj_key_s &key);

class if_state {
public:
    // Null when no interface has that index (or key).
    if_entry *find(const uint32_t *ifindex) const;
    if_entry *find(const qdx_obj_key_s *key) const;

    // ENTRY_EXISTS when the key or the index is taken, with the entry left
    // to the caller; else the store owns the entry from then on.
    sdk::sdk_ret_t insert(std::unique_ptr<if_entry> &entry);
    // The entry, no longer in the store; null when it was not.
    std::unique_ptr<if_entry> remove(const qdx_obj_key_s *key);
    uint32_t count(void) const;
    // The interfaces' indexes in increasing order.
    std::vector<uint32_t> ifindexes(void) const;

private:
    using key_bytes_t = std::array<uint8_t, qdx_obj_key_s::KEY_LEN>;
    static key_bytes_t bytes(const qdx_obj_key_s &key);

    mutable std::mutex mtx_;
    std::map<key_bytes_t, std::unique_ptr<if_entry>> by_key_;
    std::map<uint32_t, if_entry *> by_ifindex_;
};

}    // namespace api
