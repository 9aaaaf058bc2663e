// An operational log region as a consumer in another process maps it: the
// input as what the writers left in the region from its next serial on
// (the header's serial, then the chunks; the creator's chunk count and
// initialised flag stay). A consumer reads from the oldest chunk that can
// be intact to the end: every walk ends, within as many records as the
// ring has chunks, and every record it hands out has bytes and no more
// than the ring holds.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/support.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/operd/region.hpp"

namespace {

using namespace sdk::operd;

constexpr char REGION[] = "fuzz";
constexpr int CHUNKS = 6;
constexpr size_t REGION_BYTES = sizeof(region_header_t) + CHUNKS * sizeof(chunk_t);

struct mapped_region {
    consumer_ptr reader;
    uint8_t *bytes = nullptr;
};

// The region made once, with a consumer and a writable view of its memory.
mapped_region &
the_region (void)
{
    static mapped_region r = [] {
        const std::string root = fuzz::scratch_dir();
        std::filesystem::create_directories(root + OPERD_RUN_DIR);
        setenv(sdk::CARD_ROOT_ENV, root.c_str(), 1);
        unsetenv(OPERD_SUFFIX_ENV);
        const std::string conf = root + "/operd-regions.json";
        std::ofstream(conf) << R"({"fuzz": {"chunk-count": ")" << CHUNKS
                            << R"(", "severity": "5"}})";
        setenv(OPERD_REGIONS_ENV, conf.c_str(), 1);
        // Nobody writes while the reader reads: a record left half written
        // is passed over after a short wait rather than the usual second.
        reader_busy_tries = 3;
        mapped_region made;
        made.reader = consumer::create(REGION);
        const int id = shmget(ftok(sdk::card_path(std::string(OPERD_RUN_DIR) + REGION).c_str(), 1),
                              REGION_BYTES, 0600);
        fuzz::expect(made.reader->chunk_count() == CHUNKS && id >= 0);
        made.bytes = static_cast<uint8_t *>(shmat(id, nullptr, 0));
        fuzz::expect(made.bytes != reinterpret_cast<uint8_t *>(-1));
        return made;
    }();
    return r;
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    mapped_region &r = the_region();
    constexpr size_t from = offsetof(region_header_t, next_serial);
    memset(r.bytes + from, 0, REGION_BYTES - from);
    memcpy(r.bytes + from, data, std::min(size, REGION_BYTES - from));

    r.reader->reset();
    int records = 0;
    while (entry_ptr e = r.reader->read()) {
        fuzz::expect(++records <= CHUNKS);
        fuzz::expect(e->data_length() > 0 && e->data_length() <= CHUNKS * CHUNK_SIZE);
    }
    return 0;
}
