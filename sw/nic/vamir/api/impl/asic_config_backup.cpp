// The chip state that must outlive a software restart: the traffic
// manager's queue credits and the memory cache's reserved filter indexes,
// kept as one ASIC status message in a segment of the API core's state
// store.
#include <algorithm>
#include <climits>

#include "api/impl/pipeline_impl.hpp"
#include "api/upg.hpp"
#include "asic.pb.h"
#include "impl_trace.hpp"

namespace api::impl {

namespace {

using sdk::asic::pd::ASICPD_MAX_FILTER_INDEXES;
using sdk::asic::pd::ASICPD_MAX_QUEUE_CREDITS;
using sdk::asic::pd::port_queue_credit_s;
using credits_t = google::protobuf::RepeatedPtrField<qdx::TMPortCredit>;

// Saves chip state into a shared memory segment before a restart and writes it back afterwards.
// The backup gathers both directions' credits and the filter indexes into one protobuf message,
// and only then creates the segment and serializes into it. The restore parses the segment and
// checks its list sizes before it touches the chip, then writes the filter indexes and, unless the
// restart is graceful, the credits. The helpers log the chip layer's own error and return plain
// SDK_RET_ERR.
constexpr const char *ASIC_STATUS_SEGMENT = "qdx_asicstatus";

// The direction of each credit list, as the traffic manager numbers them.
constexpr uint32_t INGRESS = 0;
constexpr uint32_t EGRESS = 1;

sdk::sdk_ret_t
credits_backup (uint32_t direction, credits_t *out)
{
    port_queue_credit_s credits = {};
    // The count goes both ways: it offers the room in the record, and after a good read it is the
    // number of entries to copy.
    credits.num_queues = ASICPD_MAX_QUEUE_CREDITS;
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_quiesce_queue_credits_read(direction, &credits);
    // A failed read leaves the room offered as the count and the entries
    // unwritten: the backup fails rather than keep them.
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Queue credits read of direction %u failed, err %u", direction, ret);
        return sdk::SDK_RET_ERR;
    }
    for (uint32_t i = 0; i < credits.num_queues; i++) {
        qdx::TMPortCredit *credit = out->Add();
        credit->set_queueid(credits.queues[i].oq);
        credit->set_credit(credits.queues[i].credit);
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
filter_indexes_backup (qdx::MemFiltersReservedStatus *out)
{
    int32_t indexes[ASICPD_MAX_FILTER_INDEXES] = {};
    // As with the credits, the room goes in and the number of indexes read comes out.
    uint32_t count = ASICPD_MAX_FILTER_INDEXES;
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_mem_cache_region_filter_index_read(indexes, &count);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Filter index read failed, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    for (uint32_t i = 0; i < count; i++) {
        out->add_numindexes(indexes[i]);
    }
    return sdk::SDK_RET_OK;
}

// The loop fills a fixed record without checking the count, so the list must have passed
// within_limits first. An empty list still reaches the chip layer, with a count of 0.
sdk::sdk_ret_t
credits_restore (uint32_t direction, const credits_t &in)
{
    port_queue_credit_s credits = {};
    credits.num_queues = static_cast<uint32_t>(in.size());
    for (uint32_t i = 0; i < credits.num_queues; i++) {
        credits.queues[i] = {in[i].queueid(), in[i].credit()};
    }
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_quiesce_queue_credits_restore(direction, &credits);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Queue credits restore of direction %u failed, err %u", direction, ret);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// What the backup cannot have written does not fit the chip's records.
bool
within_limits (const qdx::AsicStatus &status)
{
    const auto &credits = status.portcredits();
    const auto &indexes = status.memfiltersrsvd().numindexes();
    // The protobuf sizes are signed, so the limits are cast to int to compare like with like. A
    // list exactly at its limit is accepted.
    if (credits.ingressoqcredits_size() > static_cast<int>(ASICPD_MAX_QUEUE_CREDITS) ||
        credits.egressoqcredits_size() > static_cast<int>(ASICPD_MAX_QUEUE_CREDITS) ||
        indexes.size() > static_cast<int>(ASICPD_MAX_FILTER_INDEXES)) {
        IMPL_TRACE_ERR("Segment %s holds %d ingress and %d egress credits and %d indexes, "
                       "beyond %u credits and %u indexes",
                       ASIC_STATUS_SEGMENT, credits.ingressoqcredits_size(),
                       credits.egressoqcredits_size(), indexes.size(),
                       ASICPD_MAX_QUEUE_CREDITS, ASICPD_MAX_FILTER_INDEXES);
        return false;
    }
    return true;
}

}    // namespace

sdk::sdk_ret_t
pipeline_impl::backup_asic_config (void)
{
    qdx::AsicStatus status;
    // Both parts are present, also when empty, so the segment never is.
    qdx::TMPortCreditsStatus *credits = status.mutable_portcredits();
    qdx::MemFiltersReservedStatus *indexes = status.mutable_memfiltersrsvd();
    // The chain stops at the first failed read, before the store is fetched, so a partial message
    // is never written to a segment.
    if (credits_backup(INGRESS, credits->mutable_ingressoqcredits()) != sdk::SDK_RET_OK ||
        credits_backup(EGRESS, credits->mutable_egressoqcredits()) != sdk::SDK_RET_OK ||
        filter_indexes_backup(indexes) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }

    sdk::lib::shmstore *store = api::backup_shmstore(api::QDX_SHMSTORE_ID_ASICSTATUS);
    if (store == nullptr) {
        IMPL_TRACE_ERR("Backup shmstore get failed!");
        return sdk::SDK_RET_ERR;
    }
    // The segment is made to this exact size and serialized into directly, so the message must not
    // change from here on.
    size_t size = status.ByteSizeLong();
    void *segment = store->create_segment(ASIC_STATUS_SEGMENT, size, 0);
    if (segment == nullptr) {
        IMPL_TRACE_ERR("Create segment %s failed!", ASIC_STATUS_SEGMENT);
        return sdk::SDK_RET_ERR;
    }
    if (!status.SerializeToArray(segment, static_cast<int>(size))) {
        IMPL_TRACE_ERR("Port credits serialization failed!");
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
pipeline_impl::restore_asic_config (sdk::platform::sysinit_mode_t mode)
{
    sdk::lib::shmstore *store = api::restore_shmstore(api::QDX_SHMSTORE_ID_ASICSTATUS);
    if (store == nullptr) {
        IMPL_TRACE_ERR("Restore shmstore get failed!");
        return sdk::SDK_RET_ERR;
    }
    void *segment = store->open_segment(ASIC_STATUS_SEGMENT);
    if (segment == nullptr) {
        IMPL_TRACE_ERR("Open segment failed!");
        return sdk::SDK_RET_ERR;
    }
    // A serialized protobuf message does not carry its own length, so the segment's size has to
    // supply it.
    size_t size = store->segment_size(ASIC_STATUS_SEGMENT);
    // Zero bytes would parse without error as an empty message. A backup never gives that: its two
    // submessages take at least two bytes each (tag and length) even when their lists are empty.
    if (size == 0) {
        IMPL_TRACE_ERR("Segment size zero!");
        return sdk::SDK_RET_ERR;
    }
    qdx::AsicStatus status;
    // ParseFromArray takes an int, so the size is checked before the cast could change it.
    if (size > static_cast<size_t>(INT_MAX) ||
        !status.ParseFromArray(segment, static_cast<int>(size))) {
        IMPL_TRACE_ERR("Restore segment failed");
        return sdk::SDK_RET_ERR;
    }
    // Must come before the copy below, which writes into a fixed array. The credits are checked
    // here too, so an oversized credit list also fails a graceful restart that would not use it.
    if (!within_limits(status)) {
        return sdk::SDK_RET_ERR;
    }

    // A missing part reads as empty.
    const auto &saved = status.memfiltersrsvd().numindexes();
    int32_t indexes[ASICPD_MAX_FILTER_INDEXES] = {};
    std::copy(saved.begin(), saved.end(), indexes);
    // Passes the number of saved indexes, not the array's capacity, so the zeros that fill the
    // rest are not taken for indexes.
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_mem_cache_region_filter_index_restore(
        indexes, static_cast<uint32_t>(saved.size()));
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Filter index restore failed, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    // A graceful restart keeps the traffic manager's credits as they are.
    if (mode == sdk::platform::SYSINIT_MODE_GRACEFUL) {
        return sdk::SDK_RET_OK;
    }
    const auto &credits = status.portcredits();
    // Egress is written only after ingress succeeds. A failure here does not undo the filter
    // indexes already restored.
    if (credits_restore(INGRESS, credits.ingressoqcredits()) != sdk::SDK_RET_OK ||
        credits_restore(EGRESS, credits.egressoqcredits()) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl
