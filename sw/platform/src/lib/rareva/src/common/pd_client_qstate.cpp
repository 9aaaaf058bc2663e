// The pipeline client's queue-state services: a LIF's map entry in the
// LIF manager and its initial queue states.
#include <cstring>

#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

using sdk::asic::lif_qstate_s;
using sdk::platform::lif_info_s;

namespace {

constexpr uint32_t MAX_QPURPOSE = 13;
constexpr uint32_t QPURPOSE_SINGLE_COS = 1;
// One check of the map, then up to five more after an enable each.
constexpr int QSTATE_CHECK_RETRIES = 5;

}    // namespace

// Turns the caller's queue list into the form the LIF manager takes, stopping at the first entry
// out of range. An entry lands at the index of its type, while fill_qstate_addrs and
// lif_qstate_init go by position in the list, so the two agree when each entry sits at the index
// of its own type.
sdk::sdk_ret_t
queue_info_to_lif_qstate (lif_qstate_s *qstate, const queue_info *qinfo, uint8_t coses)
{
    // One byte carries two classes of service: 0x21 gives cos_a 1 and cos_b 2.
    uint8_t cos_a = coses & 0xf;
    uint8_t cos_b = coses >> 4;
    for (uint32_t i = 0; i < PD_CLIENT_QTYPES; i++) {
        const queue_info &qi = qinfo[i];
        if (qi.size == 0) {
            continue;
        }
        // Both fields are power-of-two codes, not plain counts; lif_qstate_init shows how they
        // turn into bytes.
        if (qi.size > sdk::asic::LIF_QSTATE_MAX_SIZE_CODE ||
            qi.entries > sdk::asic::LIF_QSTATE_MAX_ENTRIES) {
            NIC_LOG_ERR("Invalid entry in LifSpec : size={} entries={}", qi.size, qi.entries);
            return sdk::SDK_RET_INVALID_ARG;
        }
        if (qi.purpose > MAX_QPURPOSE) {
            NIC_LOG_ERR("Invalid entry in LifSpec : purpose={}", qi.purpose);
            return sdk::SDK_RET_INVALID_ARG;
        }
        if (qi.type >= PD_CLIENT_QTYPES) {
            NIC_LOG_ERR("Invalid entry in LifSpec : type={}", qi.type);
            return sdk::SDK_RET_INVALID_ARG;
        }
        auto &type = qstate->type[qi.type];
        type.entries = qi.entries;
        type.size = qi.size;
        type.cosA = cos_a;
        // With coses 0x21, purpose 1 gets class 1 in both fields, and another purpose gets 1 and
        // 2.
        type.cosB = qi.purpose == QPURPOSE_SINGLE_COS ? cos_a : cos_b;
    }
    qstate->hint_cos = cos_b;
    return sdk::SDK_RET_OK;
}

// Records where queue 0 of each used type lives. The LIF manager must have placed the LIF first,
// so this follows its init. Types of size 0 keep whatever address they had.
void
PdClient::fill_qstate_addrs (lif_info_s *lif, queue_info *qinfo)
{
    const uint64_t lif_id = lif->lif_id;
    for (uint32_t t = 0; t < PD_CLIENT_QTYPES; t++) {
        if (qinfo[t].size == 0) {
            continue;
        }
        const uint64_t base = lm_->get_lif_qstate_addr(lif_id, t, 0);
        lif->qstate_addr[t] = base;
        NIC_LOG_DEBUG("lif-{}: qtype: {}, qstate_base: {:#x}", lif_id, t, base);
    }
}

// Shared by program_qstate and reserve_qstate, which differ in what they put into qstate
// beforehand: a zero address lets the LIF manager choose the place, a recorded one keeps it.
sdk::sdk_ret_t
PdClient::lif_qstate_map_init (lif_qstate_s *qstate, lif_info_s *lif, queue_info *qinfo,
                               uint8_t coses)
{
    // Done first, so a bad queue list is refused before the LIF manager is touched.
    sdk::sdk_ret_t ret = queue_info_to_lif_qstate(qstate, qinfo, coses);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    // The id is normally taken already; reserving it again only makes sure.
    const uint64_t lif_id = lif->lif_id;
    lm_->reserve_id(lif_id, 1);
    NIC_LOG_INFO("lif{}: Started initializing lif", lif_id);
    ret = lm_->init(qstate);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("lif{}: Failed initializing lif", lif_id);
        return ret;
    }
    NIC_LOG_INFO("lif{}: Finished initializing lif", lif_id);
    fill_qstate_addrs(lif, qinfo);
    return sdk::SDK_RET_OK;
}

// Zeroes the states of each used type at the addresses that fill_qstate_addrs recorded, so
// lif_qstate_map_init has to come first.
sdk::sdk_ret_t
PdClient::lif_qstate_init (uint64_t lif_id, lif_info_s *lif, queue_info *qinfo)
{
    NIC_LOG_INFO("lif{}: Started initializing Qstate", lif_id);
    for (uint32_t t = 0; t < PD_CLIENT_QTYPES; t++) {
        if (qinfo[t].size == 0) {
            continue;
        }
        // Two to the power of entries queues, each of 32 shifted left by size bytes: entries 3 and
        // size 1 give 8 times 64, or 512 bytes.
        uint64_t bytes = (uint64_t(1) << qinfo[t].entries) * (uint64_t(32) << qinfo[t].size);
        if (sdk::lib::pal_memset(lif->qstate_addr[t], 0, bytes, 0) != sdk::lib::PAL_RET_OK) {
            NIC_LOG_ERR("lif{}: Failed to zero the states of qtype {}", lif_id, t);
            return sdk::SDK_RET_ERR;
        }
    }
    // Follows the zeroing, since a cache emptied earlier could refill with the old states.
    sdk::asic::pd::asicpd_p4plus_invalidate_cache_all(
        sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL);
    NIC_LOG_INFO("lif{}: Finished initializing Qstate", lif_id);
    return sdk::SDK_RET_OK;
}

// Places the LIF's queue states, zeroes them and only then enables the LIF, so that it does not
// start on leftover contents. Failures of the steps below are logged and reported to the caller as
// SDK_RET_ERR, whatever code the step gave.
sdk::sdk_ret_t
PdClient::program_qstate (queue_info *qinfo, lif_info_s *lif, uint8_t coses)
{
    lif_qstate_s qstate;
    memset(&qstate, 0, sizeof(qstate));
    const uint64_t lif_id = lif->lif_id;
    qstate.lif_id = lif_id;
    NIC_LOG_DEBUG("lif-{}: Programming qstate", lif_id);
    if (lif_qstate_map_init(&qstate, lif, qinfo, coses) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    // The LIF manager's init has filled in the place it chose. Keeping it in lif is what lets
    // reserve_qstate claim the same memory later.
    lif->qstate_mem_address = qstate.hbm_address;
    lif->qstate_mem_size = qstate.allocation_size;

    sdk::sdk_ret_t ret = lif_qstate_init(lif_id, lif, qinfo);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("Failed to do lif qstate init: ret: {}", int(ret));
        return sdk::SDK_RET_ERR;
    }
    // Only a failed check leads to another round; an error from enable ends the attempt at once.
    // The counter runs from 0 to 5, and the round at 5 is the last.
    for (int failed = 0; failed <= QSTATE_CHECK_RETRIES; failed++) {
        ret = lm_->enable(lif_id);
        if (ret != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("Failed to enable lif: ret: {}", int(ret));
            return sdk::SDK_RET_ERR;
        }
        if (lm_->check(lif_id) == sdk::SDK_RET_OK) {
            if (failed > 0) {
                NIC_LOG_DEBUG("Programming lif qstate map succeeded after {} retries", failed);
            }
            NIC_LOG_DEBUG("lif-{}: Programming qstate completed", lif_id);
            return sdk::SDK_RET_OK;
        }
    }
    NIC_LOG_ERR("Failed lif qstate map check after {} retries", QSTATE_CHECK_RETRIES);
    return sdk::SDK_RET_ERR;
}

// Claims the memory that program_qstate recorded in lif and fills in the queue addresses again. It
// neither zeroes the states nor enables the LIF, so this code leaves the queue contents as they
// are.
sdk::sdk_ret_t
PdClient::reserve_qstate (queue_info *qinfo, lif_info_s *lif, uint8_t coses)
{
    // Without a recorded place the LIF manager would place the states anew,
    // which is programming, not reserving.
    const uint64_t lif_id = lif->lif_id;
    const uint64_t mem_address = lif->qstate_mem_address;
    const uint64_t mem_size = lif->qstate_mem_size;
    if (mem_address == 0 || mem_size == 0) {
        NIC_LOG_ERR("lif-{}: No qstate memory recorded to reserve", lif_id);
        return sdk::SDK_RET_ERR;
    }
    lif_qstate_s qstate;
    memset(&qstate, 0, sizeof(qstate));
    qstate.lif_id = lif_id;
    // program_qstate leaves these two fields at zero; setting them here ties the LIF manager to
    // the recorded place.
    qstate.allocation_size = mem_size;
    qstate.hbm_address = mem_address;
    NIC_LOG_INFO("lif-{}: Reserving qstate hbm addr {:#x} alloc size {}", lif_id, mem_address,
                 mem_size);
    if (lif_qstate_map_init(&qstate, lif, qinfo, coses) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Works from the map entry already in place: it is read back and handed to the LIF manager, and
// qinfo only tells which types are in use. The addresses are looked up under lif->lif_id, so that
// must equal lif_id.
sdk::sdk_ret_t
PdClient::lif_qstate_map_read (uint64_t lif_id, lif_info_s *lif, queue_info *qinfo)
{
    lm_->reserve_id(lif_id, 1);
    NIC_LOG_INFO("lif{}: Started reading lif qstate map", lif_id);
    lif_qstate_s qstate;
    memset(&qstate, 0, sizeof(qstate));
    lm_->read_qstate_map(lif_id, &qstate);
    lm_->init(&qstate);
    NIC_LOG_INFO("lif{}: Finished initializing lif", lif_id);
    fill_qstate_addrs(lif, qinfo);
    return sdk::SDK_RET_OK;
}

// Works by id alone, so the address and size recorded in the caller's lif_info_s stay as they
// were.
sdk::sdk_ret_t
PdClient::remove_qstate (uint32_t lif_id)
{
    return lm_->remove(lif_id);
}
