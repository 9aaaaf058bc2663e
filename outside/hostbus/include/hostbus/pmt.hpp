// The PCIe match table: 1024 entries, each a ternary key that a host
// transaction is matched against (lowest index first) and the result that
// tells how to handle it. Kept in the hardware state region.
//
// Key bits: valid 0, tblid 1-2, type 3-5, port 6-8, rw 9; a configuration
// entry has bdf at 10-25 and the dword index at 26-35, a BAR entry the
// dword address at 10-59. Result bits: valid 0, type 1-3, vfbase 4-14,
// indirect 15, notify 16; a configuration entry has pstart 17-19, bstart
// 20-27, dstart 28-32, fstart 33-35, plimit 36-38, blimit 39-46, dlimit
// 47-51, flimit 52-54; a BAR entry has prtb 17-28 (here: the function's
// index in the device table), prtc 29-40 (its BAR), prtsize 41-45 and bdf
// 69-84.
#pragma once

#include <cstdint>

constexpr uint32_t PMT_COUNT = 1024;

struct pmt_t {
    uint8_t key[20];       // the encoded key: x (value bits) and y (zero bits)
    uint8_t result[16];    // bit 0 is bit 0 of result[0]
};
static_assert(sizeof(pmt_t) == 36);

struct pmt_kv_t {
    uint64_t v;
    uint64_t m;
};

enum pmt_type_e : uint8_t {
    PMT_TYPE_CFG = 0,
    PMT_TYPE_MEM = 1,
    PMT_TYPE_RC = 2,
    PMT_TYPE_IO = 3,
    PMT_TYPE_MEM64 = 5,
};

// 0, or negative for an index above 1023 or without the region.
int pmt_get(int pmti, pmt_t *pmt);
int pmt_set(int pmti, const pmt_t *pmt);
void pmt_entry_dec(const pmt_t *pmt, pmt_kv_t *kv);
void pmt_entry_enc(pmt_t *pmt, const pmt_kv_t *kv);
// "cfg", "mem", "rc", "io", "mem64": their number; else negative.
int pmt_type_from_str(const char *str);
void pmt_show_single_entry(int pmti, const pmt_t *pmt);

// Bits of a key or a result, lowest bit first.
uint64_t pmt_bits_get(const uint8_t *bytes, unsigned lo, unsigned width);
void pmt_bits_set(uint8_t *bytes, unsigned lo, unsigned width, uint64_t value);

// The keys a host transaction presents.
uint64_t pmt_cfg_key(int port, uint16_t bdf, bool write, uint16_t offset);
uint64_t pmt_bar_key(int port, uint64_t addr, bool write);
// The first valid entry that the key matches, or negative for none (the
// host gets an unsupported request).
int pmt_lookup(uint64_t key);
