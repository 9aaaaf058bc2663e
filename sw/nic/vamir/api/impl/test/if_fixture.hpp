// Interfaces made through the API core's lifecycle on a pipeline brought up
// on the simulated card.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/if_api.hpp"
#include "api/if_state.hpp"
#include "api/impl/if_impl.hpp"
#include "api/qdx_obj_key.hpp"
#include "api/qdx_state.hpp"
#include "lif_fixture.hpp"

namespace if_test {

// The first uplink of the first port: logical port 1.
constexpr uint32_t UPLINK_IFINDEX = 0x40010001;
constexpr uint32_t PORT_IFINDEX = 0x10010001;
constexpr uint32_t HOST_IF_BASE = 0xA0000000;

inline bool
logged (const std::string &text)
{
    for (const auto &t : pipeline_test::impl_traces()) {
        if (t.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

inline qdx_if_spec_s
uplink_spec (uint32_t ifindex = UPLINK_IFINDEX)
{
    qdx_if_spec_s spec = {};
    spec.key = api::impl::obj_key_from_id(ifindex);
    spec.type = QDX_IF_TYPE_UPLINK;
    spec.admin_state = QDX_IF_STATE_UP;
    spec.uplink.port = api::impl::obj_key_from_id(PORT_IFINDEX);
    return spec;
}

inline api::if_entry *
find_if (uint32_t ifindex)
{
    return api::g_qdx_state->if_db()->find(&ifindex);
}

inline api::impl::if_impl *
impl_of (api::if_entry *entry)
{
    return static_cast<api::impl::if_impl *>(entry->impl());
}

}    // namespace if_test
