// The device manager's handle on card memory and queue resources: the
// memory partition, the LIF manager and its queue-state maps, the named
// allocators, the P4+ index tables, the RDMA manager and the interrupt
// allocator. One client per process, lent to every device.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/platform/devapi/lif_info.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate.hpp"
#include "sdk/platform.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::platform {
class rdmamgr;
}
namespace sdk::platform::utils {
class mpartition;
class lif_mgr;
class program_info;
}    // namespace sdk::platform::utils
namespace sdk::lib {
class indexer;
}
namespace sdk::table {
class directmap;
}

constexpr uint32_t PD_CLIENT_NUM_LIFS = 2048;
constexpr uint32_t PD_CLIENT_QTYPES = sdk::platform::LIF_NUM_QTYPES;
constexpr uint32_t PD_CLIENT_RSS_INDIR_ENTRIES = 128;

// Indexed P4+ tables: receive DMA ids 104 to 138, transmit DMA 201 to 233.
constexpr uint32_t P4PLUS_RXDMA_DM_FIRST = 104;
constexpr uint32_t P4PLUS_RXDMA_DM_SLOTS = 35;
constexpr uint32_t P4PLUS_RXDMA_TBL_FIRST = 101;
constexpr uint32_t P4PLUS_RXDMA_TBL_LAST = 139;
constexpr uint32_t P4PLUS_TXDMA_DM_FIRST = 201;
constexpr uint32_t P4PLUS_TXDMA_DM_SLOTS = 33;

class PdClient {
public:
    // Null when cfg_path is empty or a resource cannot be made.
    static PdClient *factory(sdk::platform::platform_type_t platform, std::string mem_cfg_path,
                             std::string cfg_path, std::string pipeline);
    static void destroy(PdClient *client);

    // Loads the program information when the pipeline needs it; false
    // (after an error line) when it is needed and cannot be read.
    bool update(void);

    // A new LIF's map entry, its queue states zeroed; 44 on any failure.
    sdk::sdk_ret_t program_qstate(queue_info *qinfo, sdk::platform::lif_info_s *lif,
                                  uint8_t coses);
    // The map entry of a LIF whose states already lie at its recorded
    // address; the states are left as they are.
    sdk::sdk_ret_t reserve_qstate(queue_info *qinfo, sdk::platform::lif_info_s *lif,
                                  uint8_t coses);
    sdk::sdk_ret_t lif_qstate_map_read(uint64_t lif_id, sdk::platform::lif_info_s *lif,
                                       queue_info *qinfo);
    sdk::sdk_ret_t remove_qstate(uint32_t lif_id);

    // First id of a block of count interrupts, -12 when there is none.
    int intr_alloc(uint32_t count);
    // 0, or -1 when one of base .. base + count - 1 is taken.
    int intr_reserve(uint32_t base, uint32_t count);

    // The LIF's RSS type and key and, with queues, its 128-entry
    // indirection table.
    int eth_program_rss(uint32_t hw_lif_id, uint16_t rss_type, const uint8_t *key,
                        const uint8_t *indir, uint16_t num_queues);

    std::string hal_cfg_path_;
    std::string gen_dir_path_;
    std::string mem_cfg_path_;
    std::string pipeline_;
    sdk::platform::platform_type_t platform_;
    sdk::platform::utils::program_info *pinfo_ = nullptr;
    sdk::platform::utils::mpartition *mp_ = nullptr;
    sdk::platform::utils::lif_mgr *lm_ = nullptr;
    sdk::table::directmap **p4plus_rxdma_dm_tables_ = nullptr;
    sdk::table::directmap **p4plus_txdma_dm_tables_ = nullptr;
    sdk::platform::rdmamgr *rdma_mgr_ = nullptr;
    sdk::lib::indexer *intr_allocator = nullptr;

private:
    PdClient(sdk::platform::platform_type_t platform, std::string mem_cfg_path,
             std::string cfg_path, std::string pipeline);
    ~PdClient() = default;

    int create_dirs(void);
    bool init(void);
    bool set_program_info(void);
    bool p4plus_rxdma_init_tables(void);
    bool p4plus_txdma_init_tables(void);

    sdk::sdk_ret_t lif_qstate_map_init(sdk::asic::lif_qstate_s *qstate,
                                       sdk::platform::lif_info_s *lif, queue_info *qinfo,
                                       uint8_t coses);
    sdk::sdk_ret_t lif_qstate_init(uint64_t lif_id, sdk::platform::lif_info_s *lif,
                                   queue_info *qinfo);
    void fill_qstate_addrs(sdk::platform::lif_info_s *lif, queue_info *qinfo);
};

// The map record of a LIF's queue types: 2 for a size code above 7, more
// than 2^24 queues or a purpose above 13.
sdk::sdk_ret_t queue_info_to_lif_qstate(sdk::asic::lif_qstate_s *qstate, const queue_info *qinfo,
                                        uint8_t coses);
