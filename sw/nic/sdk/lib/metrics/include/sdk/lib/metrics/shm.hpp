// The metrics segment: one System V shared-memory segment that every
// process of the card attaches, keyed by ftok of its key file
// "/tlvr/run/<name>" below the card root.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/lib/metrics/error.hpp"
#include "sdk/lib/metrics/shm_layout.hpp"
#include "sdk/lib/metrics/slab_mgr.hpp"

namespace sdk::metrics {

class KvstoreMgr;
using KvstoreMgrPtr = std::shared_ptr<KvstoreMgr>;

constexpr char METRICS_SHM_NAME[] = "metrics_shm";
constexpr int32_t METRICS_SHM_SIZE = 33554432;
constexpr char SHM_RUN_DIR[] = "/tlvr/run/";

// Where this process attached each segment, so that a second Shm of one
// name reuses the attachment.
extern std::map<std::string, uint8_t *> g_mapped_region;
extern std::mutex g_mapped_region_lock;

class Shm : public std::enable_shared_from_this<Shm> {
public:
    Shm();

    // Creates the segment when it does not exist, attaches it, waits until
    // it is initialised and sets up the allocator and the table directory.
    error MemMap(const std::string &name, int32_t size);
    // Creates and initialises the segment when this process creates its
    // key file; runs with g_mapped_region_lock held.
    error createMemMap(const std::string &name, int32_t size);
    // Lays out the pool, the directory root and then the header.
    error initSharedMemory(int32_t size);
    uint8_t *Alloc(int32_t size);
    error Free(void *p);
    error MemUnmap(void);
    void DumpMeta(void);

    uint8_t *Base(void) const { return base_; }
    // The size this process mapped, whatever the segment's header says now.
    int32_t Size(void) const { return size_; }
    bool Mapped(void) const { return mapped_; }
    const KvstoreMgrPtr &Kvstore(void) const { return kvstore_; }
    // The key file of a segment below the card root.
    static std::string KeyFile(const std::string &name);

private:
    shm_header_t *header(void) const { return reinterpret_cast<shm_header_t *>(base_); }
    bool initialised(void) const;
    error attachUnderLock(const std::string &path, int32_t size);
    void attachDirectory(void);

    uint8_t *base_ = nullptr;
    int32_t size_ = 0;
    int32_t pid_;
    std::string name_;
    bool mapped_ = false;
    std::unique_ptr<SlabAllocator> allocator_;
    KvstoreMgrPtr kvstore_;
};

using ShmPtr = std::shared_ptr<Shm>;

// The process's one segment "metrics_shm", mapped on first use; a segment
// that cannot be mapped ends the process.
ShmPtr get_shm(void);

}    // namespace sdk::metrics
