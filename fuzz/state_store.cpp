// A state store as the earlier process left it: a store of a few named
// segments whose records (the block's place relative to its record and the
// block's size) are the input, 16 bytes a record, in the store's file. The
// next process opens the store read-write and read-only and looks each
// segment up by name. What must hold: a segment handed out, with the size
// the store reports for it, lies inside the store's mapping; one that does
// not is missing, of size 0.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support.hpp"
#include "sdk/lib/shmmgr/shmmgr.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

namespace {

using sdk::lib::shm_segment;
using sdk::lib::shmstore;

constexpr char STORE[] = "fuzz_store";
constexpr size_t STORE_SIZE = 64 << 10;

struct segment_s {
    const char *name;
    size_t size;
    size_t record_at = 0;    // in the store's file
};

struct store_s {
    shmstore *rw = nullptr;
    shmstore *ro = nullptr;
    uint8_t *file = nullptr;          // this harness's own view of the file
    size_t file_size = 0;
    std::vector<uint8_t> pristine;    // the file as the writer left it
    std::vector<segment_s> segments;
    const uint8_t *rw_base = nullptr;    // where each store object mapped the file
    const uint8_t *ro_base = nullptr;
};

// Where the record of the segment lies in the file: the 16 bytes that hold
// its size after its distance back to a block that bears its mark.
size_t
find_record (const uint8_t *file, size_t file_size, size_t size, uint8_t mark)
{
    for (size_t at = 0; at + sizeof(shm_segment) <= file_size; at += 8) {
        shm_segment rec;
        memcpy(&rec, file + at, sizeof(rec));
        const int64_t block_at = int64_t(at) - rec.offset;
        if (rec.size == size && block_at >= 0 && size_t(block_at) + size <= file_size &&
            file[block_at] == mark && file[block_at + size - 1] == mark) {
            return at;
        }
    }
    fuzz::expect(false);
    return 0;
}

// Where a store object mapped the file: the first segment's block less its
// place in the file.
const uint8_t *
mapping_base (shmstore *store, const store_s &s)
{
    const segment_s &first = s.segments[0];
    shm_segment rec;
    memcpy(&rec, s.file + first.record_at, sizeof(rec));
    return static_cast<const uint8_t *>(store->open_segment(first.name)) -
           (int64_t(first.record_at) - rec.offset);
}

store_s &
the_store (void)
{
    static store_s s = [] {
        setenv(shmstore::DIR_ENV, fuzz::scratch_dir().c_str(), 1);
        sdk::lib::logger::trace_cb_ = fuzz::quiet_trace;
        store_s made;
        made.segments = {{"eth0", 6850}, {"eth0_17", 1121}, {"ftl", 380}, {"cryptodev", 569}};
        shmstore *writer = shmstore::factory();
        fuzz::expect(writer->create(STORE, STORE_SIZE) == sdk::SDK_RET_OK);
        for (size_t i = 0; i < made.segments.size(); i++) {
            void *block = writer->create_segment(made.segments[i].name, made.segments[i].size, 0);
            fuzz::expect(block != nullptr);
            memset(block, int(0xA0 + i), made.segments[i].size);
        }
        shmstore::destroy(writer);
        const int fd = ::open(shmstore::backing_path(STORE).c_str(), O_RDWR);
        struct stat st;
        fuzz::expect(fd >= 0 && fstat(fd, &st) == 0);
        made.file_size = size_t(st.st_size);
        made.file = static_cast<uint8_t *>(
            mmap(nullptr, made.file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
        fuzz::expect(made.file != MAP_FAILED);
        for (size_t i = 0; i < made.segments.size(); i++) {
            made.segments[i].record_at = find_record(made.file, made.file_size,
                                                     made.segments[i].size, uint8_t(0xA0 + i));
        }
        made.pristine.assign(made.file, made.file + made.file_size);
        made.rw = shmstore::factory();
        made.ro = shmstore::factory();
        fuzz::expect(made.rw->open(STORE, sdk::lib::shm_mode_open) == sdk::SDK_RET_OK &&
                     made.ro->open(STORE, sdk::lib::shm_mode_open_readonly) == sdk::SDK_RET_OK);
        made.rw_base = mapping_base(made.rw, made);
        made.ro_base = mapping_base(made.ro, made);
        return made;
    }();
    return s;
}

void
check_lookups (shmstore *store, const uint8_t *base, const store_s &s)
{
    for (const segment_s &seg : s.segments) {
        const auto *block = static_cast<const uint8_t *>(store->open_segment(seg.name));
        const size_t size = store->segment_size(seg.name);
        if (block == nullptr) {
            continue;
        }
        fuzz::expect(store->segment_exists(seg.name));
        fuzz::expect(block >= base && size_t(block - base) <= s.file_size &&
                     size <= s.file_size - size_t(block - base));
    }
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    store_s &s = the_store();
    memcpy(s.file, s.pristine.data(), s.file_size);
    for (size_t i = 0; i < s.segments.size() && size > 0; i++) {
        const size_t n = std::min(size, sizeof(shm_segment));
        memcpy(s.file + s.segments[i].record_at, data, n);
        data += n;
        size -= n;
    }
    check_lookups(s.rw, s.rw_base, s);
    check_lookups(s.ro, s.ro_base, s);
    return 0;
}
