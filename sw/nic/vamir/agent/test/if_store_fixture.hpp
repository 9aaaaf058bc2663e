// An API core state with the card's MAC address and an interface store of
// interfaces whose implementation answers reads and updates, without a
// pipeline: enough for the agent's requests on interfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/if_state.hpp"
#include "api/impl/impl_base.hpp"
#include "api/qdx_obj_key.hpp"
#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"

namespace agent_test {

constexpr uint8_t CARD_MAC[6] = {0x02, 0x00, 0x00, 0x01, 0x02, 0x03};
// The status the implementation reports for every interface it reads.
constexpr uint16_t UPLINK_LIF_ID = 0x77;

class card_state : public api::qdx_state {
public:
    card_state() { memcpy(sys_mac_, CARD_MAC, sizeof(CARD_MAC)); }
};

class answering_if_impl : public api::impl::impl_base {
public:
    sdk::sdk_ret_t read_hw(api::api_base *, void *, void *info) override
    {
        auto *if_info = static_cast<qdx_if_info_s *>(info);
        if_info->status.ifindex = api::ifindex_of_key(if_info->spec.key);
        if_info->status.uplink.lif_id = UPLINK_LIF_ID;
        return sdk::SDK_RET_OK;
    }
    sdk::sdk_ret_t update_hw(api::api_base *, api::api_base *, api::api_obj_ctxt_s *) override
    {
        return sdk::SDK_RET_OK;
    }
    sdk::sdk_ret_t activate_hw(api::api_base *, api::api_base *, unsigned long, api_op_e,
                               api::api_obj_ctxt_s *) override
    {
        return sdk::SDK_RET_OK;
    }
};

class IfStoreTest : public ::testing::Test {
protected:
    // A state's construction adds its path defaults to the environment;
    // a suite does it once before it starts the agent's threads, which
    // read the environment while they start.
    static void SetUpTestSuite() { card_state defaults_in_the_environment; }

    void SetUp() override
    {
        api::g_qdx_state = &state_;
        callrecord::log_start();
    }
    void TearDown() override
    {
        callrecord::reset();
        api::g_qdx_state = nullptr;
    }

    // An uplink interface of that index, up, keyed as the core keys it,
    // carrying the port of that key.
    api::if_entry *add_uplink(uint32_t ifindex, const qdx_obj_key_s &port = {})
    {
        qdx_if_spec_s spec = {};
        spec.key = api::impl::obj_key_from_id(ifindex);
        spec.type = QDX_IF_TYPE_UPLINK;
        spec.admin_state = QDX_IF_STATE_UP;
        spec.uplink.port = port;
        auto entry = std::make_unique<api::if_entry>(spec);
        impls_.push_back(std::make_unique<answering_if_impl>());
        entry->set_impl(impls_.back().get());
        api::if_entry *kept = entry.get();
        EXPECT_EQ(state_.if_db()->insert(entry), sdk::SDK_RET_OK);
        return kept;
    }

    card_state state_;
    std::vector<std::unique_ptr<answering_if_impl>> impls_;
};

}    // namespace agent_test
