// The ASIC status segment that an earlier instance left, through the
// restore. A segment is applied exactly when it parses and fits the chip's
// records, and then the chip holds what it says.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/impl/pipeline_impl.hpp"
#include "api/upg.hpp"
#include "asic.pb.h"
#include "chipprog/pipeline_readings.hpp"
#include "fuzz/support.hpp"
#include "qdx/trace_cb.hpp"

namespace {

using sdk::asic::pd::ASICPD_MAX_FILTER_INDEXES;
using sdk::asic::pd::ASICPD_MAX_QUEUE_CREDITS;
using credits_t = google::protobuf::RepeatedPtrField<qdx::TMPortCredit>;

// The counts are compared with the chip's fixed array sizes, and a list of exactly the maximum
// length still fits. The credit limit applies to ingress and egress separately, not to their sum.
bool
fits (const qdx::AsicStatus &status)
{
    const auto &credits = status.portcredits();
    return credits.ingressoqcredits_size() <= static_cast<int>(ASICPD_MAX_QUEUE_CREDITS) &&
           credits.egressoqcredits_size() <= static_cast<int>(ASICPD_MAX_QUEUE_CREDITS) &&
           status.memfiltersrsvd().numindexes_size() <=
               static_cast<int>(ASICPD_MAX_FILTER_INDEXES);
}

bool
chip_holds_credits (uint32_t direction, const credits_t &saved)
{
    sdk::asic::pd::port_queue_credit_s credits = {};
    // num_queues goes in as the room in the array and comes back as the number of queues read,
    // which must equal the saved count before the loop indexes queues by it.
    credits.num_queues = ASICPD_MAX_QUEUE_CREDITS;
    if (sdk::asic::pd::asicpd_quiesce_queue_credits_read(direction, &credits) !=
            sdk::SDK_RET_OK ||
        credits.num_queues != static_cast<uint32_t>(saved.size())) {
        return false;
    }
    for (int i = 0; i < saved.size(); i++) {
        if (credits.queues[i].oq != saved[i].queueid() ||
            credits.queues[i].credit != saved[i].credit()) {
            return false;
        }
    }
    return true;
}

bool
chip_holds_indexes (const google::protobuf::RepeatedField<int32_t> &saved)
{
    int32_t indexes[ASICPD_MAX_FILTER_INDEXES] = {};
    uint32_t count = ASICPD_MAX_FILTER_INDEXES;
    // The && order matters: count is compared only after the read has set it, and std::equal,
    // which takes its length from saved alone, runs only once the lengths agree.
    return sdk::asic::pd::asicpd_mem_cache_region_filter_index_read(indexes, &count) ==
               sdk::SDK_RET_OK &&
           count == static_cast<uint32_t>(saved.size()) &&
           std::equal(saved.begin(), saved.end(), indexes);
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    // Runs once per process, and every input reuses the store. DIR_ENV is set before the store is
    // opened so that its files go to the scratch directory.
    static sdk::lib::shmstore *store = [] {
        setenv(sdk::lib::shmstore::DIR_ENV, fuzz::scratch_dir().c_str(), 1);
        g_trace_cb = fuzz::quiet_trace;
        return api::backup_shmstore(api::QDX_SHMSTORE_ID_ASICSTATUS);
    }();
    fuzz::expect(store != nullptr);
    // A store holds no segment of size 0; the restore's answer to one is
    // in its tests.
    void *segment = size ? store->create_segment("qdx_asicstatus", size, 0) : nullptr;
    if (segment == nullptr) {
        return 0;
    }
    memcpy(segment, data, size);
    // Wipes what the previous input restored, so the checks below can't pass on stale chip state.
    chipprog::chip_state_clear();

    qdx::AsicStatus status;
    // Works out the expected answer from the same bytes, apart from the restore. A message with
    // ASICPD_MAX_QUEUE_CREDITS + 1 ingress credits parses but doesn't fit, so the restore must
    // refuse it.
    bool valid = status.ParseFromArray(data, static_cast<int>(size)) && fits(status);
    sdk::sdk_ret_t ret =
        api::impl::pipeline_impl::restore_asic_config(sdk::platform::SYSINIT_MODE_DEFAULT);
    fuzz::expect((ret == sdk::SDK_RET_OK) == valid);
    if (valid) {
        // Direction 0 is ingress and 1 is egress.
        fuzz::expect(chip_holds_credits(0, status.portcredits().ingressoqcredits()));
        fuzz::expect(chip_holds_credits(1, status.portcredits().egressoqcredits()));
        fuzz::expect(chip_holds_indexes(status.memfiltersrsvd().numindexes()));
    }
    return 0;
}
