// The read-back of every LIF of the API core's LIF store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/qdx_lif.hpp"
#include "api/qdx_state.hpp"

namespace {

qdx_lif_spec_s
lif (uint16_t id, const char *name)
{
    qdx_lif_spec_s spec = {};
    spec.id = id;
    strncpy(spec.name, name, sizeof(spec.name) - 1);
    return spec;
}

void
keep (const qdx_lif_info_s *info, void *ctxt)
{
    static_cast<std::vector<std::string> *>(ctxt)->push_back(std::to_string(info->spec.id) + " " +
                                                             info->spec.name);
}

TEST(QdxLifReadTest, EveryLifOnceInIdOrder)
{
    std::vector<std::string> seen;
    EXPECT_EQ(qdx_lif_read_all(keep, &seen), sdk::SDK_RET_ERR);
    EXPECT_TRUE(seen.empty());

    api::qdx_state state;
    api::g_qdx_state = &state;
    EXPECT_EQ(qdx_lif_read_all(keep, &seen), sdk::SDK_RET_OK);
    EXPECT_TRUE(seen.empty());
    state.lif_db()->add(lif(71, "host1"));
    state.lif_db()->add(lif(70, "host0"));
    state.lif_db()->add(lif(71, "host1b"));
    EXPECT_EQ(qdx_lif_read_all(keep, &seen), sdk::SDK_RET_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"70 host0", "71 host1b"}));
    api::g_qdx_state = nullptr;
}

}    // namespace
