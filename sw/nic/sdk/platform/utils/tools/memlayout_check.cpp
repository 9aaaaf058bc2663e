// memlayout-check [PARTITION_FILE]: builds the memory partition of the
// board (by default the bundled one under CONFIG_PATH for the board's
// memory size) and prints its regions.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sdk/card_root.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/stderr_trace.hpp"

using sdk::platform::utils::mpartition;
using sdk::platform::utils::mpartition_region_t;

namespace {

constexpr uint64_t TWO_GIB_BOARD = 0x80000000ull;
constexpr const char *PROG = "memlayout-check";


// Units run from largest to smallest and one is taken just when it divides the size exactly, so
// nothing is rounded: 0x60000000 gives "1536 MiB", and 1536 gives "1536 B". The lower bound
// matters for 0, which every unit divides; it comes out as "0 B" instead of "0 GiB".
std::string
size_text (uint64_t size)
{
    static constexpr struct {
        unsigned shift;
        const char *unit;
    } units[] = {{30, "GiB"}, {20, "MiB"}, {10, "KiB"}};
    for (const auto &u : units) {
        if (size >= (1ull << u.shift) && size % (1ull << u.shift) == 0) {
            return std::to_string(size >> u.shift) + " " + u.unit;
        }
    }
    return std::to_string(size) + " B";
}

// Callback for walk. A region holds an offset, so ctxt carries the partition whose base address
// turns it into the printed start address.
bool
print_region (mpartition_region_t *reg, void *ctxt)
{
    auto *mp = static_cast<mpartition *>(ctxt);
    printf("%-28s 0x%010lx 0x%-10lx %s\n", reg->name, reg->start_offset + mp->base_addr(),
           reg->size, size_text(reg->size).c_str());
    return false;
}

}    // namespace

int
main (int argc, char **argv)
{
    if (argc > 2) {
        fprintf(stderr, "usage: %s [PARTITION_FILE]\n", PROG);
        // Exit status 2 means wrong usage; the failures below return 1.
        return 2;
    }
    sdk::lib::logger::quiet_traces();

    // Read even when a partition file is named, because the size is printed in both cases.
    const uint64_t board_mem = sdk::lib::pal_mem_get_phys_totalsize();
    if (board_mem == 0) {
        fprintf(stderr, "%s: no simulated card to read the board memory from\n", PROG);
        return 1;
    }
    const char *mem_dir = board_mem == TWO_GIB_BOARD ? "4g" : "8g";
    const char *cfg = getenv("CONFIG_PATH");
    std::string cfg_dir = cfg ? std::string(cfg) : sdk::card_path("/nic/conf");
    std::string path =
        argc == 2 ? argv[1] : cfg_dir + "/vamir/" + mem_dir + "/hbm_mem.json";

    // Checked ahead of factory so that errno can still tell why the file is unreadable.
    if (access(path.c_str(), R_OK) != 0) {
        fprintf(stderr, "%s: cannot read partition file %s: %s\n", PROG, path.c_str(),
                strerror(errno));
        return 1;
    }
    // Declared outside the try block because the code after it uses the result. A build can fail
    // in two ways, by exception or by null, and each has its own message.
    mpartition *mp = nullptr;
    try {
        mp = mpartition::factory(path.c_str());
    } catch (const std::exception &e) {
        fprintf(stderr, "%s: bad partition file %s: %s\n", PROG, path.c_str(), e.what());
        return 1;
    }
    if (mp == nullptr) {
        fprintf(stderr, "%s: cannot build the partition from %s\n", PROG, path.c_str());
        return 1;
    }

    printf("board memory: %s, memory directory %s\n", size_text(board_mem).c_str(), mem_dir);
    printf("partition %s: %u regions, %u alignment holes\n", path.c_str(), mp->num_regions(),
           mp->num_holes());
    printf("%-28s %-12s %s\n", "region", "start", "size");
    mp->walk(print_region, mp);
    // Comes last, since the counts and the walk above still use the partition.
    mpartition::destroy(mp);
    return 0;
}
