// The LIF's spec record that the device API and the agent build from a
// LIF description.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "api/impl/devapi_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/qdx_state.hpp"

namespace api::impl {

namespace {

bool
pipeline_is (std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), api::g_qdx_state->pipeline()) != names.end();
}

}    // namespace

// The queues of every queue type in use.
uint32_t
devapi_impl::lif_get_qcount (sdk::platform::lif_info_s *info)
{
    const sdk::platform::lif_info_s &desc = *info;
    uint32_t qcount = 0;
    for (const queue_info &q : desc.queue_info) {
        if (q.size != 0) {
            qcount = static_cast<uint32_t>(qcount + std::pow(2.0, q.entries));
        }
    }
    return qcount;
}

// The host's classes of service 0 to 2, with the sxdma class for the LIFs
// that feed it: the flow-table LIFs (named so) and Kyv LIFs.
uint16_t
devapi_impl::lif_get_cos_bmp (sdk::platform::lif_info_s *info)
{
    static constexpr uint16_t HOST_COSES = 0x7;
    using namespace sdk::asic::pd;

    uint16_t cos_bmp = HOST_COSES;
    if (pipeline_is({"vamir", "tesca", "skerro"})) {
        std::string_view name(info->name, strnlen(info->name, sizeof(info->name)));
        if (name.find("ftl") != std::string_view::npos || info->type == LIF_TYPE_KYV) {
            cos_bmp |= 1u << asicpd_sxdma_cos();
        }
    } else if (pipeline_is({"merrow", "quarzo"})) {
        for (uint32_t cos : {asicpd_sxdma_cos(), asicpd_nvme_encrypt_cos(), asicpd_nvme_sq_cos(),
                             asicpd_admin_cos()}) {
            cos_bmp |= 1u << cos;
        }
    }
    return cos_bmp;
}

void
lif_spec_from_info (qdx_lif_spec_s *spec, sdk::platform::lif_info_s *info)
{
    *spec = {};
    spec->key = obj_key_from_id(LIF_IFINDEX_BASE | static_cast<uint32_t>(info->lif_id));
    spec->id = static_cast<uint16_t>(info->lif_id);
    spec->peer_id = static_cast<uint16_t>(info->peer_lif_id);
    // At most 15 characters; the record was zeroed, so the name ends.
    memcpy(spec->name, info->name, strnlen(info->name, sizeof(spec->name) - 1));
    spec->pinned_uplink = info->pinned_uplink_port_num;
    spec->type = info->type;
    spec->is_vf = info->is_vf;
    spec->vlan_strip_en = info->vlan_strip_en;
    memcpy(spec->mac, info->mac, sizeof(spec->mac));
    spec->qcount = devapi_impl::lif_get_qcount(info);
    spec->cos_bmp = devapi_impl::lif_get_cos_bmp(info);
    spec->tx_sched_table_offset = info->tx_sched_table_offset;
    spec->tx_sched_num_table_entries = info->tx_sched_num_table_entries;
    spec->tx_sched_qgrp_offset = info->tx_sched_qgrp_offset;
    spec->tx_sched_qgrp_num_entries = info->tx_sched_qgrp_num_entries;
    spec->domain = info->domain;
}

}    // namespace api::impl
