/*
 * Keeps the match table in the shared hardware state and finds the entry that a host access hits.
 * An access is packed into a 64-bit key by pmt_cfg_key or pmt_bar_key, and pmt_lookup compares it
 * with each entry's value under its mask. Entries store value and mask as two complementary words,
 * which pmt_entry_enc and pmt_entry_dec convert. Table access fails or finds nothing while there
 * is no shared state.
 */
#include "hostbus/pmt.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "hostbus/pciehw.hpp"

namespace {

// Indexed by the key's type number; 4 has no name and is skipped by the search.
constexpr const char *k_type_names[] = {"cfg", "mem", "rc", "io", nullptr, "mem64"};

pmt_t *
table (void)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    return shmem ? shmem->pmt : nullptr;
}

uint64_t
key_head (int port, uint8_t type, bool write)
{
    // Bit 0 is set in every key, so an entry that wants it clear can never match. Type takes bits
    // 3 to 5, port 6 to 8 and write 9.
    return 1 | uint64_t(type) << 3 | uint64_t(port & 7) << 6 | uint64_t(write) << 9;
}

}    // namespace

// Byte by byte over just the bytes the field touches: every host access
// reads its entry's fields.
uint64_t
pmt_bits_get (const uint8_t *bytes, unsigned lo, unsigned width)
{
    // A 64-bit field that starts inside a byte spans nine bytes, hence the 128-bit accumulator.
    const unsigned first = lo / 8, shift = lo % 8, nbytes = (shift + width + 7) / 8;
    unsigned __int128 w = 0;
    for (unsigned i = 0; i < nbytes; i++) {
        w |= static_cast<unsigned __int128>(bytes[first + i]) << (8 * i);
    }
    const uint64_t v = uint64_t(w >> shift);
    return width >= 64 ? v : v & ((1ull << width) - 1);
}

void
pmt_bits_set (uint8_t *bytes, unsigned lo, unsigned width, uint64_t value)
{
    for (unsigned i = 0; i < width; i++) {
        const unsigned bit = lo + i;
        const uint8_t one = uint8_t(1u << (bit % 8));
        bytes[bit / 8] = (value >> i) & 1 ? bytes[bit / 8] | one : bytes[bit / 8] & ~one;
    }
}

void
pmt_entry_dec (const pmt_t *pmt, pmt_kv_t *kv)
{
    uint64_t x, y;
    memcpy(&x, pmt->key, sizeof(x));
    memcpy(&y, pmt->key + 8, sizeof(y));
    kv->v = x;
    kv->m = x | y;
}

void
pmt_entry_enc (pmt_t *pmt, const pmt_kv_t *kv)
{
    // x marks bits that must be 1, y those that must be 0, and neither means don't care. Value 10
    // under mask 11 (binary) gives x = 10 and y = 01; decoding gets the mask back as x | y.
    const uint64_t x = kv->v & kv->m, y = ~kv->v & kv->m;
    memset(pmt->key, 0, sizeof(pmt->key));
    memcpy(pmt->key, &x, sizeof(x));
    memcpy(pmt->key + 8, &y, sizeof(y));
}

int
pmt_type_from_str (const char *str)
{
    for (int i = 0; str && i < int(std::size(k_type_names)); i++) {
        if (k_type_names[i] && strcmp(str, k_type_names[i]) == 0) {
            return i;
        }
    }
    return -1;
}

int
pmt_get (int pmti, pmt_t *pmt)
{
    pmt_t *t = table();
    if (t == nullptr || pmti < 0 || pmti >= int(PMT_COUNT)) {
        return -1;
    }
    *pmt = t[pmti];
    return 0;
}

int
pmt_set (int pmti, const pmt_t *pmt)
{
    pmt_t *t = table();
    if (t == nullptr || pmti < 0 || pmti >= int(PMT_COUNT)) {
        return -1;
    }
    t[pmti] = *pmt;
    pciehw_tables_changed(pciehw_get_shmem());
    return 0;
}

void
pmt_show_single_entry (int pmti, const pmt_t *pmt)
{
    pmt_kv_t kv;
    pmt_entry_dec(pmt, &kv);
    const unsigned type = unsigned(pmt_bits_get(reinterpret_cast<const uint8_t *>(&kv.v), 3, 3));
    const char *name = type < std::size(k_type_names) && k_type_names[type] ? k_type_names[type]
                                                                           : "?";
    printf("pmt %d: %s key 0x%016llx mask 0x%016llx result", pmti, name,
           static_cast<unsigned long long>(kv.v), static_cast<unsigned long long>(kv.m));
    // Highest byte first, so the result reads as one little-endian number.
    for (int i = int(sizeof(pmt->result)) - 1; i >= 0; i--) {
        printf("%02x", pmt->result[i]);
    }
    printf("\n");
}

uint64_t
pmt_cfg_key (int port, uint16_t bdf, bool write, uint16_t offset)
{
    return key_head(port, PMT_TYPE_CFG, write) | uint64_t(bdf) << 10 |
           uint64_t((offset >> 2) & 0x3ff) << 26;
}

uint64_t
pmt_bar_key (int port, uint64_t addr, bool write)
{
    // Drops the byte-in-dword bits and keeps 50 address bits: 0x400 is stored as 0x100 from bit 10
    // up.
    return key_head(port, PMT_TYPE_MEM, write) | ((addr >> 2) & ((1ull << 50) - 1)) << 10;
}

int
pmt_lookup (uint64_t key)
{
    pmt_t *t = table();
    for (uint32_t i = 0; t && i < PMT_COUNT; i++) {
        pmt_kv_t kv;
        pmt_entry_dec(&t[i], &kv);
        // A zeroed entry has mask 0 and would match any key, so it is passed over. The lowest
        // matching index wins.
        if (kv.m != 0 && (key & kv.m) == (kv.v & kv.m)) {
            return int(i);
        }
    }
    return -1;
}
