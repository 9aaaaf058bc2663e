// itr_rwhdr: the initiator's read- and write-header tables.
#include <getopt.h>

#include <cstdio>
#include <vector>

#include "hostbusctl/cmd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "word_bits.hpp"

namespace hostbusctl {

namespace {

constexpr uint32_t HDR_WORDS = 3;
// Entries lie 16 bytes apart but only three words, 12 bytes, are read from each, so the stride
// cannot be derived from HDR_WORDS.
constexpr uint64_t HDR_STRIDE = 16;

struct hdr_table {
    const char *name;
    uint64_t addr;
    uint32_t entries;
    bool write;    // marks PCIe messages
};

constexpr hdr_table k_rdhdr = {"itr_rdhdr", 0x200B2000, 128, false};
constexpr hdr_table k_wrhdr = {"itr_wrhdr", 0x200B0000, 512, true};

void
show_table (const hdr_table &t, bool raw)
{
    // The whole table first, then the lines: the entries move under load.
    std::vector<uint32_t> words(HDR_WORDS * t.entries);
    for (uint32_t i = 0; i < t.entries; i++) {
        sdk::lib::pal_reg_rd32w(t.addr + HDR_STRIDE * i, &words[HDR_WORDS * i], HDR_WORDS);
    }
    printf("==== %s ====\n", t.name);
    for (uint32_t i = 0; i < t.entries; i++) {
        const uint32_t *w = &words[HDR_WORDS * i];
        if (raw) {
            // The highest word goes first, so the three words read as a single 96-bit number.
            printf("%u: 0x%08x%08x%08x\n", i, w[2], w[1], w[0]);
            continue;
        }
        const unsigned long lif = word_bits(w, 52, 11);
        // The address field holds bits 2 to 51 of the address, without its two low bits, so it is
        // shifted back into place: a field of 0x400 prints as 0x1000. The result has at most 52
        // bits, which fill the 13 hex digits.
        const unsigned long addr = word_bits(w, 2, 50) << 2;
        // The size is stored in units of 4 bytes: a field of 16 prints as 64.
        const unsigned size = static_cast<unsigned>(word_bits(w, 73, 7)) * 4;
        if (t.write) {
            printf("%u: lif=%-4lu addr=0x%013lx size=%u %s\n", i, lif, addr, size,
                   word_bits(w, 64, 1) ? "pcie_msg" : "");
        } else {
            printf("%u: lif=%-4lu addr=0x%013lx size=%u\n", i, lif, addr, size);
        }
    }
}

void
itr_rwhdr_cmd (int argc, char *argv[])
{
    bool rd = false, wr = false, raw = false;
    for (int c; (c = getopt(argc, argv, "rwR")) != -1;) {
        if (c == 'r') {
            rd = true;
        } else if (c == 'w') {
            wr = true;
        } else if (c == 'R') {
            raw = true;
        } else {
            return;
        }
    }
    // With neither table chosen both are shown, so -R alone prints both in raw form, the read
    // headers first.
    if (!rd && !wr) {
        rd = wr = true;
    }
    if (rd) {
        show_table(k_rdhdr, raw);
    }
    if (wr) {
        show_table(k_wrhdr, raw);
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(itr_rwhdr, "show itr_rd/wrhdr_entry[]",
                   "itr_rwhdr [-rwR]\n"
                   "    -r         idr_rdhdr only (default both)\n"
                   "    -w         idr_wrhdr only (default both)\n"
                   "    -R         raw format\n",
                   itr_rwhdr_cmd);

}    // namespace hostbusctl
