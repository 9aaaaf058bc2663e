/*
 * Runs the benchmark phases on DPDK's rte_hash in two forms: the hash table alone, and the table
 * plus a write of the flow's entry into mapped memory on each successful insert or remove. Both
 * take their table from new_rte_hash, which starts EAL before the first one is created. run counts
 * failed operations and carries on, whereas a setup failure ends the process through give_up, so a
 * constructed subject has its table and memory.
 */
#include "flow_bench_peers.hpp"

#include <rte_eal.h>
#include <rte_hash.h>
#include <rte_hash_crc.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "flow_bench_flows.hpp"

namespace flow_bench {

namespace {

[[noreturn]] void
give_up (const char *what)
{
    fprintf(stderr, "flow_table_bench: %s\n", what);
    exit(1);
}

// EAL on memory without huge pages (--no-huge: shared memory of 4 KiB
// pages), sharing its configuration with no other process, so that other
// programs' EAL can run beside it.
void
start_eal (void)
{
    // The static's initialiser runs once per process, as EAL must not be initialised again for the
    // second and later tables.
    static bool started = [] {
        const char *argv[] = {"flow_table_bench", "--no-huge", "--no-shconf", "--no-pci",
                              "-m", "2048", "--log-level=error", "--no-telemetry"};
        return rte_eal_init(int(std::size(argv)), const_cast<char **>(argv)) >= 0;
    }();
    if (!started) {
        give_up("DPDK EAL did not start");
    }
}

struct rte_hash *
new_rte_hash (uint32_t key_len)
{
    start_eal();
    // Table names must be unique among live tables, or rte_hash_create fails; the counter gives
    // bench0, bench1 and so on.
    static uint32_t seq;
    char name[32];
    snprintf(name, sizeof(name), "bench%u", seq++);
    rte_hash_parameters p{};
    p.name = name;
    // Twice the flows, so 1,000,000 flows get room for 2,000,000 entries and inserts do not run
    // into a nearly full table.
    p.entries = 2 * g_flows;
    p.key_len = key_len;
    p.hash_func = rte_hash_crc;
    p.socket_id = 0;
    struct rte_hash *h = rte_hash_create(&p);
    if (h == nullptr) {
        give_up("rte_hash not created");
    }
    return h;
}

class plain_s : public subject {
public:
    plain_s() : h_(new_rte_hash(KEY_BYTES)) {}
    ~plain_s() override { rte_hash_free(h_); }

    uint64_t run(phase_e phase, flow_set_s &f) override
    {
        uint64_t failed = 0;
        for (uint32_t i = 0; i < g_flows; i++) {
            // The flow index itself is stored as the data pointer, so nothing is allocated. Flow 0
            // is stored as null, which is why success is judged by the return code and not by
            // data.
            void *data = reinterpret_cast<void *>(uintptr_t(i));
            int ret = phase == INSERT   ? rte_hash_add_key_data(h_, f.key(i), data)
                      : phase == REMOVE ? rte_hash_del_key(h_, f.key(i))
                                        : rte_hash_lookup_data(h_, f.key(i), &data);
            // All three calls return a negative value on failure; a found or deleted key gives
            // zero or a positive position.
            failed += ret < 0;
        }
        return failed;
    }
    void clear(void) override { rte_hash_reset(h_); }

private:
    struct rte_hash *h_;
};

class fair_s : public subject {
public:
    fair_s(uint64_t card_bytes, uint32_t places) :
        h_(new_rte_hash(KEY_IMAGE_BYTES)), bytes_(card_bytes), mask_(places - 1)
    {
        // A power of two shares no bits with itself minus one: 8 & 7 is 0, but 6 & 5 is 4.
        // write_entry needs this to use mask_ in place of a modulo.
        if (uint64_t(places) * KEY_IMAGE_BYTES > card_bytes || (places & mask_)) {
            give_up("the fair peer's places do not fit its card memory");
        }
        // A file beside the card image, mapped as the card image is; its
        // pages are made here, as the card's are before the flow table's
        // phases.
        const char *dir = getenv("TMPDIR");
        std::string path = std::string(dir ? dir : "/tmp") + "/flow_table_bench_peer.img";
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, off_t(card_bytes)) != 0) {
            give_up("no file for the fair peer's card memory");
        }
        void *m = mmap(nullptr, card_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping stays valid without the descriptor or the name, and the file's space is
        // released once it is unmapped, even if the process exits early.
        close(fd);
        unlink(path.c_str());
        if (m == MAP_FAILED) {
            give_up("the fair peer's card memory not mapped");
        }
        card_ = static_cast<uint8_t *>(m);
        memset(card_, 0, card_bytes);
    }
    ~fair_s() override
    {
        munmap(card_, bytes_);
        rte_hash_free(h_);
    }

    uint64_t run(phase_e phase, flow_set_s &f) override
    {
        uint64_t failed = 0;
        for (uint32_t i = 0; i < g_flows; i++) {
            const uint8_t *key = f.key_image(i);
            void *data = nullptr;
            // Lookups end at the hash table and do not touch the card memory.
            if (phase == LOOKUP || phase == READ) {
                failed += rte_hash_lookup_data(h_, key, &data) < 0;
                continue;
            }
            // Hashed once, for both the table operation and the entry's place in card memory.
            hash_sig_t hash = rte_hash_hash(h_, key);
            int ret = phase == INSERT
                          ? rte_hash_add_key_with_hash_data(
                                h_, key, hash, reinterpret_cast<void *>(uintptr_t(i)))
                          : rte_hash_del_key_with_hash(h_, key, hash);
            if (ret < 0) {
                failed++;
                // A failed operation changed nothing in the table, so the card memory is left
                // alone too.
                continue;
            }
            write_entry(hash, phase == INSERT ? key : nullptr, i);
        }
        return failed;
    }
    void clear(void) override { rte_hash_reset(h_); }

private:
    // The entry's image, key and flow index, or a cleared one for no key.
    void write_entry(hash_sig_t hash, const uint8_t *key, uint32_t flow_index)
    {
        using E = flow_hash_entry_t;
        E e;
        if (key) {
            // The key image covers the whole entry, so it is copied first; copying it later would
            // overwrite the index and valid flag.
            memcpy(e.image(), key, KEY_IMAGE_BYTES);
            e.set(E::flow_idx, flow_index);
            e.set(E::entry_valid, 1);
        }
        // The low bits of the hash choose the place: with 1024 places, hash 0x12345 gives 0x345,
        // place 837. Flows that share these bits overwrite each other's image, which does not
        // affect lookups, as they use only rte_hash.
        memcpy(card_ + uint64_t(hash & mask_) * KEY_IMAGE_BYTES, e.image(), KEY_IMAGE_BYTES);
    }

    struct rte_hash *h_;
    uint8_t *card_ = nullptr;
    uint64_t bytes_;
    uint32_t mask_;
};

}    // namespace

std::unique_ptr<subject>
plain_rte_hash (void)
{
    return std::make_unique<plain_s>();
}

std::unique_ptr<subject>
fair_peer (uint64_t card_bytes, uint32_t places)
{
    return std::make_unique<fair_s>(card_bytes, places);
}

}    // namespace flow_bench
