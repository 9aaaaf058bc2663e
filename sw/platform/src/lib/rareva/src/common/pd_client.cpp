// The pipeline client's construction and teardown.
#include "rareva/pd_client.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <utility>

#include "api/impl/rdmamgr_impl.hpp"
#include "odds/odds.hpp"
#include "rareva/fw_buffer.hpp"
#include "rareva/logger.hpp"
#include "sdk/lib/indexer/indexer.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/platform/utils/program_info.hpp"
#include "sdk/table/directmap.hpp"

using sdk::platform::utils::lif_mgr;
using sdk::platform::utils::mpartition;
using sdk::platform::utils::program_info;

namespace {

// The arguments for one allocator. init and destroy walk the same table, so a region added to it
// is both created and released.
struct named_region_s {
    const char *name;
    uint64_t alloc_unit;
    uint64_t alignment;
};

// The allocators the devices take their card memory from.
constexpr named_region_s NAMED_REGIONS[] = {
    {"devcmd", 64, 4096},
    {"rareva", 64, 4096},
    {"eth_cmb", 0x800000, 0x800000},
    {"eth_dcache", 64, 4096},
};

// A secondary process shares the primary's tables and interrupts.
bool
secondary_role (void)
{
    // Read once and kept for the life of the process, so later changes to the variable have no
    // effect. Unset, "0" and text without a leading number mean primary; "1" means secondary.
    static const bool secondary = [] {
        const char *role = getenv("QDX_SYSINIT_ROLE");
        return role != nullptr && strtol(role, nullptr, 10) != 0;
    }();
    return secondary;
}

// Only logs: *new_state is left as the caller passed it.
void
table_health_monitor (uint32_t table_id, const char *name, sdk::table::table_health_state_t curr,
                      uint32_t capacity, uint32_t usage, sdk::table::table_health_state_t *new_state)
{
    NIC_LOG_DEBUG("table id: {}, name: {}, capacity: {}, usage: {}, curr state: {}, new state: {}",
                  table_id, name, capacity, usage, int(curr), int(*new_state));
}

using properties_get_t = p4pd_error_t (*)(uint32_t, p4pd_table_properties_t **);

// One index table per indexed table with entries between first and last,
// in slot id - slot_base.
bool
init_dm_tables (sdk::table::directmap **&slots, uint32_t num_slots, uint32_t slot_base,
                uint32_t first, uint32_t last, properties_get_t properties_get)
{
    // The parentheses zero the array, so a slot without a table is null. It is stored through the
    // reference before the loop, so after a failure halfway destroy_dm_tables still finds the
    // tables made so far.
    slots = new sdk::table::directmap *[num_slots]();
    for (uint32_t id = first; id <= last; id++) {
        p4pd_table_properties_t *props = nullptr;
        if (properties_get(id, &props) != P4PD_SUCCESS || props == nullptr) {
            NIC_LOG_ERR("Failed to read the properties of table {}", id);
            return false;
        }
        // Skipped before the slot test, so the range may include ids outside the slots as long as
        // they are not indexed tables with entries.
        if (props->match_type != P4PD_MATCH_INDEXED || props->num_entries == 0) {
            continue;
        }
        // The lower bound comes first because the unsigned difference would wrap. With slot_base
        // 10 and 4 slots, ids 10 to 13 go to slots 0 to 3.
        if (id < slot_base || id - slot_base >= num_slots) {
            NIC_LOG_ERR("Indexed table {} has no slot", id);
            return false;
        }
        auto *dm = sdk::table::directmap::factory(props->table_name, id, props->num_entries,
                                                  props->sw_action_data_size, false, true,
                                                  table_health_monitor);
        if (dm == nullptr) {
            NIC_LOG_ERR("Failed to create the index table {}", id);
            return false;
        }
        slots[id - slot_base] = dm;
    }
    return true;
}

// A null array means that init did not get as far as these tables, for instance in a secondary
// process. The pointer is nulled at the end, so a second call returns at once.
void
destroy_dm_tables (sdk::table::directmap **&slots, uint32_t num_slots)
{
    if (slots == nullptr) {
        return;
    }
    for (uint32_t slot = 0; slot < num_slots; slot++) {
        sdk::table::directmap::destroy(slots[slot]);
    }
    delete[] slots;
    slots = nullptr;
}

}    // namespace

// Only stores its arguments; the steps that can fail are left to factory. gen_dir_path_ is built
// from hal_cfg_path_ because cfg_path has been moved from by then, so hal_cfg_path_ must stay
// declared ahead of gen_dir_path_ in the class.
PdClient::PdClient(sdk::platform::platform_type_t platform, std::string mem_cfg_path,
                   std::string cfg_path, std::string pipeline) :
    hal_cfg_path_(std::move(cfg_path)), gen_dir_path_(hal_cfg_path_ + "/gen"),
    mem_cfg_path_(std::move(mem_cfg_path)), pipeline_(std::move(pipeline)), platform_(platform)
{
    NIC_LOG_INFO("HAL config path {}", hal_cfg_path_);
    NIC_LOG_INFO("GEN directory path {}", gen_dir_path_);
    NIC_LOG_INFO("MPART config path {}", mem_cfg_path_);
}

// Returns a client ready for use, or null. The caller gives it back through destroy. Program info
// is not loaded here: that waits for update.
PdClient *
PdClient::factory (sdk::platform::platform_type_t platform, std::string mem_cfg_path,
                   std::string cfg_path, std::string pipeline)
{
    if (cfg_path.empty()) {
        NIC_LOG_ERR("PD client needs a config path");
        return nullptr;
    }
    auto *client = new PdClient(platform, std::move(mem_cfg_path), std::move(cfg_path),
                                std::move(pipeline));
    // A half-built client goes through the same destroy as a complete one, so destroy has to cope
    // with members that init never reached.
    if (client->create_dirs() != 0 || !client->init()) {
        destroy(client);
        return nullptr;
    }
    return client;
}

// mkdir makes the last directory only, so the configuration directory itself must exist already.
int
PdClient::create_dirs (void)
{
    struct stat st;
    if (stat(gen_dir_path_.c_str(), &st) != 0) {
        if (mkdir(gen_dir_path_.c_str(), 0755) != 0) {
            NIC_LOG_ERR("Gen directory {}/ doesn't exist, failed to create one", gen_dir_path_);
            return -1;
        }
    } else if (access(gen_dir_path_.c_str(), W_OK) != 0) {
        NIC_LOG_ERR("No permissions to create files in {}", gen_dir_path_);
        return -1;
    }
    return 0;
}

// Builds in order of dependence: the memory partition comes first because the LIF manager, the
// allocators and the RDMA manager are all made from it. On failure it returns at once and releases
// nothing; factory then calls destroy.
bool
PdClient::init (void)
{
    NIC_LOG_DEBUG("Initializing HBM Memory Partitions from: {}...", hal_cfg_path_);
    try {
        // A factory that throws leaves mp_ unassigned, so the null test below handles both kinds
        // of failure.
        mp_ = mpartition::factory(mem_cfg_path_.c_str());
    } catch (const std::exception &e) {
        NIC_LOG_ERR("Failed to read the memory partition {}: {}", mem_cfg_path_, e.what());
    }
    if (mp_ == nullptr) {
        NIC_LOG_ERR("Failed to read the memory partition {}", mem_cfg_path_);
        return false;
    }
    NIC_LOG_DEBUG("Initializing LIF Manager ...");
    lm_ = lif_mgr::factory(PD_CLIENT_NUM_LIFS, mp_, "rarevaqstate_map");
    if (lm_ == nullptr) {
        NIC_LOG_ERR("Failed to create the LIF manager");
        return false;
    }
    // The results are not kept here; the allocators go by name, which is also how destroy releases
    // them.
    for (const auto &region : NAMED_REGIONS) {
        sdk::lib::mem_allocator::factory(region.name, region.alloc_unit, region.alignment, mp_);
    }
    // A secondary process is complete at this point. It makes no interrupt allocator of its own,
    // and intr_alloc and intr_reserve test for a missing one.
    if (secondary_role()) {
        return true;
    }
    NIC_LOG_DEBUG("Loading p4plus RxDMA asic lib tables cfg_path: {}...", hal_cfg_path_);
    if (!p4plus_rxdma_init_tables()) {
        return false;
    }
    NIC_LOG_DEBUG("Loading p4plus TxDMA asic lib tables cfg_path: {}...", hal_cfg_path_);
    if (!p4plus_txdma_init_tables()) {
        return false;
    }
    rdma_mgr_ = api::impl::rdmamgr_impl::factory(mp_, lm_);
    intr_allocator = sdk::lib::indexer::factory(sdk::lib::intr_count(), true, false);
    if (intr_allocator == nullptr) {
        NIC_LOG_ERR("Failed to create the interrupt allocator");
        return false;
    }
    return true;
}

// The walk starts at the first table of the pipeline while slots count from the first index table,
// so the two starting points are passed separately.
bool
PdClient::p4plus_rxdma_init_tables (void)
{
    return init_dm_tables(p4plus_rxdma_dm_tables_, P4PLUS_RXDMA_DM_SLOTS, P4PLUS_RXDMA_DM_FIRST,
                          P4PLUS_RXDMA_TBL_FIRST, P4PLUS_RXDMA_TBL_LAST,
                          p4pluspd_rxdma_table_properties_get);
}

// Here the walk covers exactly the slot range, from slot 0 to the last one, so an id without a
// slot cannot occur.
bool
PdClient::p4plus_txdma_init_tables (void)
{
    return init_dm_tables(p4plus_txdma_dm_tables_, P4PLUS_TXDMA_DM_SLOTS, P4PLUS_TXDMA_DM_FIRST,
                          P4PLUS_TXDMA_DM_FIRST, P4PLUS_TXDMA_DM_FIRST + P4PLUS_TXDMA_DM_SLOTS - 1,
                          p4pluspd_txdma_table_properties_get);
}

bool
PdClient::set_program_info (void)
{
    NIC_LOG_DEBUG("Initializing Program Info ...");
    // A pipeline that needs no program info succeeds with pinfo_ left as it was, so success alone
    // does not mean that it is set.
    if (!mpu_prog_info_needed(pipeline_)) {
        return true;
    }
    std::string file = gen_dir_path_ + "/mpu_prog_info.json";
    try {
        pinfo_ = program_info::factory(file.c_str(), nullptr);
    } catch (const std::exception &e) {
        NIC_LOG_ERR("Malformed program info {}: {}", file, e.what());
    }
    if (pinfo_ == nullptr) {
        NIC_LOG_ERR("Failed to load the program info {}", file);
        return false;
    }
    return true;
}

bool
PdClient::update (void)
{
    return set_program_info();
}

// Takes down what factory built, also when init stopped early; null is accepted. The memory
// partition goes last because the allocators and managers were made from it, and the firmware
// update state goes first, while the client is still whole.
void
PdClient::destroy (PdClient *client)
{
    if (client == nullptr) {
        return;
    }
    FwUpdateRelease(client);
    destroy_dm_tables(client->p4plus_rxdma_dm_tables_, P4PLUS_RXDMA_DM_SLOTS);
    destroy_dm_tables(client->p4plus_txdma_dm_tables_, P4PLUS_TXDMA_DM_SLOTS);
    api::impl::rdmamgr_impl::destroy(client->rdma_mgr_);
    sdk::lib::indexer::destroy(client->intr_allocator);
    // Without a partition, init stopped before it made the allocators, so there are no names to
    // release.
    if (client->mp_ != nullptr) {
        for (const auto &region : NAMED_REGIONS) {
            sdk::lib::mem_allocator::destroy(region.name);
        }
    }
    if (client->lm_ != nullptr) {
        lif_mgr::destroy(client->lm_);
    }
    if (client->mp_ != nullptr) {
        mpartition::destroy(client->mp_);
    }
    delete client;
}
