/*
 * Maps the shared file of port records on first request and hands out the same pointer from then
 * on, while compile-time checks pin the record's field offsets.
 */
#include <cstddef>
#include <mutex>

#include "pcieport/card_file.hpp"
#include "pcieport/pcieport.hpp"

// The offsets other programs read the records by.
static_assert(offsetof(pcieport_t, cap_gen) == 12);
static_assert(offsetof(pcieport_t, cap_width) == 16);
static_assert(offsetof(pcieport_t, state) == 48);
static_assert(offsetof(pcieport_t, ltssm_st_cnt) == 248);
static_assert(offsetof(pcieport_t, err_uncorrectable) == 392);
static_assert(offsetof(pcieport_t, warn_correctable) == 560);
static_assert(offsetof(pcieport_t, err_surprise_down) == 568);
static_assert(offsetof(pcieport_t, warn_replay_rollover) == 576);
static_assert(offsetof(pcieport_t, warn_replay_timeout) == 584);
static_assert(offsetof(pcieport_t, macup) == 728);
static_assert(offsetof(pcieport_t, init_ph) == 732);
static_assert(offsetof(pcieport_t, init_npd) == 744);

namespace {

std::mutex map_lock;
pcieport_info_t *info;

}    // namespace

// With `map` zero this only returns a mapping made earlier, or null. The lock keeps two threads
// from both mapping the file, and a null result is not remembered as final: the next call with
// `map` set tries again.
pcieport_info_t *
pcieport_info_get_or_map (int map)
{
    std::lock_guard<std::mutex> guard(map_lock);
    if (info == nullptr && map) {
        info = static_cast<pcieport_info_t *>(
            pcieport::map_card_file("/var/run/pcieport_data", sizeof(pcieport_info_t)));
    }
    return info;
}
