// The directory of the metrics segment's tables: a root table whose keys
// are table names and whose values are the table headers themselves.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/lib/metrics/error.hpp"
#include "sdk/lib/metrics/htable.hpp"
#include "sdk/lib/metrics/shm.hpp"

namespace sdk::metrics {

constexpr char KVSTORE_ROOT_NAME[] = "root";
constexpr int32_t KVSTORE_ROOT_BUCKETS = 2500;
constexpr size_t TABLE_NAME_MAX = 127;

class KvstoreMgr {
public:
    // Creates the root table and stores its offset in the root word.
    static error Init(int32_t *kvstore_root, ShmPtr shm);
    // Opens the root table that Init made.
    KvstoreMgr(int32_t *kvstore_root, ShmPtr shm);

    // The named table, or null.
    TableMgrUptr Table(const std::string &name);
    // The named table, created with num_buckets buckets when it does not
    // exist (an existing table keeps its own); null on failure.
    TableMgrUptr CreateTable(const std::string &name, int32_t num_buckets);
    void DumpInfo(void);

private:
    TableMgrUptr createTable(const std::string &name, int32_t num_buckets);
    TableMgrUptr wrap(char *table_header);
    TableMgr root(void);

    // Weak: the Shm owns this directory, and the tables handed out hold
    // the Shm themselves.
    std::weak_ptr<Shm> shm_;
    int32_t *kvstore_root_;
};

}    // namespace sdk::metrics
